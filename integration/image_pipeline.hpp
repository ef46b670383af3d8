// The per-image integration pipeline of one INTEGRATE task. For each image
// of the task, in order:
//
//   read and set up (image_pipeline.cpp): the file name, the pixels (an
//     image that cannot be read or is not NX x NY has status -1), the
//     detector (det2lab), beam and crystal (status -2 when any fails),
//     the unusable pixels set to -3, every usable pixel labelled with its
//     nearest reciprocal-lattice point (pixel_labels.hpp), the gains
//     (gainseg per segment, kept as box maps: pixel_gains.hpp) and the
//     pixel classes (pixclas);
//   profile and refinement (refinement_before_prediction.cpp): the strong
//     spots, the mosaicity, the image's average reflection profile and the
//     refinement of its geometry (status -3 when it fails), which replaces
//     the image's geometry before its reflections are predicted;
//   reflections (reflection_records.cpp): the still-image model of the
//     image (status -4 when it cannot be set up), then every reflection
//     predicted, fitted with the average profile and written as an
//     IntegratedReflection record; the image's listing block.
//
// An image's first IMAGE_CONTROL count ends as the number of records
// written, or the status of the stage where it stopped (0 when it stopped
// for want of background, signal, strong spots or profiles). Every image
// ends with its line in the task's listing.
//
// Units: pixels, mm, degrees and 1/Angstrom as in the integration core
// (reflection_geometry.hpp); single precision.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "integration/crystal_setup.hpp"
#include "integration/integration_run.hpp"
#include "integration/large_buffer.hpp"
#include "integration/pixel_classes.hpp"
#include "integration/pixel_gains.hpp"
#include "integration/pixel_labels.hpp"
#include "lib/detector_geometry.hpp"
#include "lib/mosaicity.hpp"
#include "lib/record_file.hpp"

namespace zirp {

// Image statuses of the first IMAGE_CONTROL count.
inline constexpr int32_t kImageUnreadable = -1;
inline constexpr int32_t kImageSetupFailed = -2;
inline constexpr int32_t kRefinementFailed = -3;
inline constexpr int32_t kPredictionFailed = -4;

// Most strong spots and profile reflections of one image.
inline constexpr size_t kMaxStrongSpots = 20000;
inline constexpr size_t kMaxProfiles = 20000;

// CPU seconds of the task's thread in each stage, summed over its images.
struct PipelineTimes {
  double read = 0, setup = 0, labels = 0, gain = 0, classes = 0, strong_spots = 0, profiles = 0,
         refinement = 0, reflections = 0;
};

class ImagePipeline {
 public:
  // Checks the task's parameters (ends the process with " !!! ERROR !!!
  // BAD PARAMETER VALUES IN "INTEGRATE1"" when they cannot work) and
  // allocates the working data.
  ImagePipeline(const IntegrationRun& run, const IntegrationTask& task);

  // Integrates the image of `slot` (its position in the job block `p`),
  // writing its records to `bin`.
  void integrate_image(ImageResult& slot, RecordWriter& bin);

  const PipelineTimes& times() const { return times_; }

 private:
  // Read and set up.
  bool read_pixels(const std::string& file);
  bool set_up(const ImageResult& slot);
  void label_pixels();
  void estimate_gain();
  bool classify(ImageResult& slot);
  // Profile and refinement.
  bool measure_strong_spots(ImageResult& slot);
  bool collect_profiles(ImageResult& slot);
  bool average_profile();
  bool refine_before_prediction(ImageResult& slot);
  // Reflections.
  bool integrate_reflections(ImageResult& slot, RecordWriter& bin);
  void write_listing_block(const ImageResult& slot);

  // q' of a reflection with reciprocal vector q: turned about the rotation
  // axis onto the Ewald sphere (the turn limited to half the range) when
  // the task works with rotation, else q itself. False when the reflection
  // is to be skipped.
  bool diffraction_vector(const Vec3& q, Vec3& qt) const;
  // True when a pixel of the group is of class 2 or more.
  bool has_strong_pixel(std::span<const LabelRun> runs) const;
  // The reflection vector of reduced indices in the reduced basis.
  Vec3 reduced_vector(const LabelledReflection& r) const;
  // The listing's lines, also on standard output for task 1 of job 1.
  void listing(std::string_view text);

  const IntegrationRun& run_;
  const IntegrateInput& in_;
  const IntegrationTask& task_;
  bool echo_ = false;
  size_t npix_ = 0;
  PipelineTimes times_;

  // Task-wide set-up.
  bool rotation_ = false;
  Vec3 rotax_{};  // unit axis times the rotation range (degrees)
  float dcut_ = 0.0f;
  int32_t n_ = 0;  // profile grid half-width
  size_t ng_ = 0;  // profile grid points
  std::vector<std::string_view> refjobs_;

  // The image and its pixels.
  std::string file_;
  LargeBuffer<int32_t> pixels_;
  LargeBuffer<int8_t> cls_;
  PixelLabels labels_;
  std::vector<LabelGeometry> label_geometry_;  // per segment
  PixclasWork pixclas_work_;
  PixelGains gains_;

  // Geometry of the image (refined by the refinement).
  float lambda_ = 0.0f;
  Vec3 s0_{};
  float air_ = 0.0f;
  float sensor_ = 0.0f;
  Mat3 rotation_frame_{};
  CrystalSetup crystal_;
  std::vector<SegmentLab> lab_;

  // Strong spots, profile and refinement.
  std::vector<MosaicObservation> strong_;
  float prange_ = 0.0f;
  std::array<float, 5> P_{};  // w1, w2, rho, MOS1, MOS2
  std::vector<float> slots_;
  std::vector<int16_t> ph_, pk_, pl_, pseg_;
  std::vector<float> pxobs_, pyobs_;
  std::vector<float> avg_;
  std::vector<Vec3> rmsseg_;
  std::vector<int32_t> nused_;
  Mat3 rbasis_{};  // refined reciprocal basis
};

}  // namespace zirp
