// The per-image pipeline of an INTEGRATE task: the task's loop over its
// images, and each image's reading, set-up, labels, gain map and classes
// (see image_pipeline.hpp).
#include "integration/image_pipeline.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "image/expand_image.hpp"
#include "image/getfrm.hpp"
#include "image/image_types.hpp"
#include "lib/attenuation.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/text_fields.hpp"
#include "worker/image_name.hpp"

namespace zirp {
namespace {

// CPU seconds of the calling thread.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace

ImagePipeline::ImagePipeline(const IntegrationRun& run, const IntegrationTask& task)
    : run_(run), in_(*run.in), task_(task), echo_(task.k == 1 && run.job == 1) {
  const int64_t window = static_cast<int64_t>(2 * in_.NBX + 1) * (2 * in_.NBY + 1);
  if (window < 2 || run.NX < 1 || run.NY < 1 || run.NX > kLargestPixelIndex ||
      run.NY > kLargestPixelIndex || task.images.first < 1 ||
      task.images.last < task.images.first) {
    fatal_error("BAD PARAMETER VALUES IN \"INTEGRATE1\"");
  }
  npix_ = static_cast<size_t>(run.NX) * static_cast<size_t>(run.NY);

  // Rotation: the range in steps of 0.0001 degree about the unit axis.
  const float m = std::round(run.rotation_range / 0.0001f);
  const float len = std::sqrt(dot(run.rotation_axis, run.rotation_axis));
  if (len > 0.0001f && m >= 1.0f) {
    rotation_ = true;
    const float delta = m * 0.0001f;
    for (int i = 0; i < 3; ++i) rotax_[i] = run.rotation_axis[i] / len * delta;
  }
  dcut_ = 1.0f + in_.BACKGROUND_PIXEL * std::sqrt(4.0f / static_cast<float>(window - 1));
  n_ = in_.NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA_BETA;
  ng_ = static_cast<size_t>(2 * n_ + 1) * static_cast<size_t>(2 * n_ + 1);
  for (const std::string& words : in_.REFINE_SEGMENT) refjobs_.emplace_back(words);
  refjobs_.resize(run.segments.size());

  pixels_.resize(npix_);
  cls_.resize(npix_);
  gains_.set_up(run.SEGMENT, run.NX, in_.NBX, in_.NBY);
  avg_.resize(2 * ng_);
  rmsseg_.resize(run.segments.size());
  nused_.resize(run.segments.size());
}

void ImagePipeline::listing(std::string_view text) {
  task_.listing->line(text);
  if (echo_) out_line(text);
}

bool ImagePipeline::read_pixels(const std::string& file) {
  if (trim_right(file).empty()) return false;
  std::string actual;
  if (expandimage(in_.SECONDS, file, task_.scratch, actual) != 0) return false;
  std::string format(in_.IMGFORMAT);  // a fresh copy: the reader writes its word back
  ImageHeader header;
  const int32_t ier = getfrm(0, task_.image_unit, actual, pixels_, format, header);
  // A reader may stop after the header of an image larger than the array,
  // and fills only the front of it for a smaller one: an image of another
  // size than NX x NY cannot be integrated.
  return ier == kImageOk && header.nx == run_.NX && header.ny == run_.NY;
}

bool ImagePipeline::set_up(const ImageResult& slot) {
  // Detector.
  const ImageGeometry& g = slot.geometry;
  lab_.resize(g.segments.size());
  if (!(det2lab(run_.QX, run_.QY, g, lab_) > 0.0f)) return false;
  // Beam and absorption.
  lambda_ = g.wavelength;
  const float scale = lambda_ * std::sqrt(dot(g.beam, g.beam));
  if (!(scale > 0.0f)) return false;
  for (int i = 0; i < 3; ++i) s0_[i] = g.beam[i] / scale;
  air_ = in_.AIR < 0.0f ? luft(lambda_) : in_.AIR;
  sensor_ = 0.0f;
  if (in_.SENSOR_THICKNESS > 0.0f) {
    sensor_ = (in_.SILICON < 0.0f ? silicon(lambda_) : in_.SILICON) * in_.SENSOR_THICKNESS;
  }
  // Frame of the rotation axis and the beam.
  rotation_frame_ = Mat3{};
  if (rotation_) {
    set_column(rotation_frame_, 1, run_.rotation_axis);
    set_column(rotation_frame_, 2, s0_);
    if (unorm(rotation_frame_) != 0) return false;
  }
  return crystal_setup(g.basis, run_.space_group, crystal_);
}

void ImagePipeline::label_pixels() {
  std::vector<LabelGeometry>& geometry = label_geometry_;
  geometry.resize(run_.segments.size());
  for (size_t s = 0; s < geometry.size(); ++s) {
    LabelGeometry& g = geometry[s];
    g.qedsl = lab_[s].qedsl;
    g.lambda = lambda_;
    g.s0 = s0_;
    g.reduced = crystal_.reduced;
    g.reduced_rbasis = crystal_.reduced_rbasis;
    g.dmax = in_.INCLUDE_RESOLUTION_RANGE[0];
    g.dmin = in_.INCLUDE_RESOLUTION_RANGE[1];
    g.excluded = in_.EXCLUDE_RESOLUTION_RANGE;
  }
  // Row by row, while the row is in the cache: the unusable pixels become
  // -3, then each segment crossing the row labels its part of it.
  labels_.start(run_.SEGMENT);
  const size_t nx = static_cast<size_t>(run_.NX);
  const int32_t min_valid = in_.MINIMUM_VALID_PIXEL_VALUE;
  for (int32_t y = 1; y <= run_.NY; ++y) {
    const std::span<int32_t> row(pixels_.data() + nx * static_cast<size_t>(y - 1), nx);
    for (int32_t& v : row) {
      if (v < min_valid) v = kNoPixel;
    }
    run_.untrusted.mark_row(y, row);
    for (size_t s = 0; s < geometry.size(); ++s) {
      const PixelRegion& r = run_.SEGMENT[s];
      if (y >= r[2] && y <= r[3]) labels_.label_row(s, y, run_.xy, geometry[s], row);
    }
  }
  labels_.sort();
}

void ImagePipeline::estimate_gain() {
  for (size_t s = 0; s < run_.SEGMENT.size(); ++s) {
    const GainEstimate e = gainseg(run_.NX, run_.NY, run_.blank, pixels_, run_.SEGMENT[s], in_.NBX,
                                   in_.NBY, gains_.map(s));
    const bool estimated = e.gain > 0.0f && e.ngood >= 1;
    gains_.set_estimated(s, estimated);
    if (!estimated) {
      // Its reflections cannot be measured: say so, once per image.
      task_.listing->line(" !!! WARNING !!! NO GAIN ESTIMATE FOR SEGMENT " + std::to_string(s + 1) +
                          " OF IMAGE " + std::string(trim_right(file_)));
    }
  }
}

bool ImagePipeline::classify(ImageResult& slot) {
  const size_t nx = static_cast<size_t>(run_.NX);
  const GainRow gain_row = [&](int32_t y, std::span<float> gains) {
    gains_.row(y, std::span<const int32_t>(pixels_.data() + nx * static_cast<size_t>(y - 1), nx),
               gains);
  };
  const PixelClassCounts c = pixclas(in_.NBX, in_.NBY, run_.NX, run_.NY, in_.SIGNAL_PIXEL, dcut_,
                                     gain_row, run_.blank, pixels_, cls_, pixclas_work_);
  slot.control[0] = 0;
  slot.control[1] = c.nclass0;
  slot.control[2] = c.nsig;
  return c.nclass0 >= 1 && c.nsig >= 1;
}

Vec3 ImagePipeline::reduced_vector(const LabelledReflection& r) const {
  const Mat3& a = crystal_.reduced_rbasis;
  const float h = r.h(), k = r.k(), l = r.l();
  return {a[0] * h + a[3] * k + a[6] * l, a[1] * h + a[4] * k + a[7] * l,
          a[2] * h + a[5] * k + a[8] * l};
}

void ImagePipeline::integrate_image(ImageResult& slot, RecordWriter& bin) {
  double last = thread_seconds();
  // Adds the time since the previous stage ended to `stage`.
  auto lap = [&](double& stage) {
    const double now = thread_seconds();
    stage += now - last;
    last = now;
    return true;
  };
  slot.control.fill(0);
  slot.profile.fill(0.0f);
  file_ = image_file_name(run_.DIRNAME, slot.name);
  slot.control[0] = kImageUnreadable;
  if (read_pixels(file_) && lap(times_.read)) {
    slot.control[0] = kImageSetupFailed;
    if (set_up(slot) && lap(times_.setup)) {
      label_pixels();
      lap(times_.labels);
      estimate_gain();
      lap(times_.gain);
      if (classify(slot) && lap(times_.classes) && measure_strong_spots(slot) &&
          lap(times_.strong_spots) && collect_profiles(slot) && average_profile() &&
          lap(times_.profiles) && refine_before_prediction(slot) && lap(times_.refinement) &&
          integrate_reflections(slot, bin)) {
        write_listing_block(slot);
        lap(times_.reflections);
      }
    }
  }
  task_.listing->line(fmt::format(
      "(/,' Number of integrated reflections (<0:error)',I8,/,1X,36('--'))", slot.control[0]));
  if (echo_) {
    out_line(fmt::format("(/,1X,(A),/,6I10,/,1X,36('--'))", trim_right(file_), slot.control));
  }
}

void integrate1(const IntegrationRun& run, const IntegrationTask& task,
                std::span<ImageResult> slots) {
  RecordWriter bin;
  if (!bin.open(task.bin_name, task.bin_unit)) {
    stop_with_lines({"", " !!! ERROR !!! Cannot open file: " + task.bin_name});
  }
  ImagePipeline pipeline(run, task);
  for (int32_t p = task.images.first; p <= task.images.last; ++p) {
    pipeline.integrate_image(slots[static_cast<size_t>(p - 1)], bin);
  }
  if (!bin.close()) stop_with_lines({"", " !!! ERROR !!! Cannot write file: " + task.bin_name});
}

}  // namespace zirp
