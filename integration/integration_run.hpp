// What one INTEGRATE job reads once and its tasks share read-only: the
// per-run geometry of KPARM.ZIRP and the calibration tables (the spatial
// corrections, BLANK.cbf's dark values, BKGINIT.cbf's untrusted pixels,
// kept as spans; BKGINIT.cbf's values serve nothing else); and what
// each task owns: its images (positions in the job block), its listing
// piece LP_nnkk.tmp, its file handle for images with its scratch file
// SCRATCH_nnkk.tmp, and its reflection file bin_nnkk.tmp.
//
// KPARM.ZIRP is read through its layout's reader (lib/kparm_file.hpp).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/correction_tables.hpp"
#include "integration/integrate.hpp"
#include "integration/large_buffer.hpp"
#include "integration/untrusted_pixels.hpp"
#include "lib/detector_geometry.hpp"
#include "lib/gain_estimate.hpp"
#include "lib/small_linalg.hpp"
#include "lib/text_file.hpp"
#include "worker/integration_records.hpp"
#include "worker/job_split.hpp"

namespace zirp {

// Largest NX and NY: the labelled pixels hold their positions in 16 bits.
inline constexpr int32_t kLargestPixelIndex = 32767;

struct IntegrationRun {
  const IntegrateInput* in = nullptr;
  int32_t job = 1;
  std::string DIRNAME;  // image directory or name template
  int32_t NX = 0, NY = 0;
  float QX = 0.0f, QY = 0.0f;
  int32_t space_group = 0;
  float rotation_range = 0.0f;  // degrees
  Vec3 rotation_axis{};
  std::vector<PixelRegion> SEGMENT;       // first x, last x, first y, last y
  std::vector<DetectorSegment> segments;  // origin, distance, frame of each
  CorrectionTables xy;                    // X-, Y-CORRECTIONS.cbf
  LargeBuffer<int32_t> blank;             // BLANK.cbf, NX * NY
  UntrustedPixels untrusted;              // the -3 pixels of BKGINIT.cbf
};

struct IntegrationTask {
  int32_t k = 1;                  // task number, 1-based
  PositionRange images;           // positions in the job block
  TextWriter* listing = nullptr;  // LP_nnkk.tmp, open
  int image_unit = 0;             // file handle for the task's images
  std::string scratch;            // SCRATCH_nnkk.tmp
  int bin_unit = 0;               // file handle of bin_nnkk.tmp
  std::string bin_name;           // bin_nnkk.tmp
};

enum class KparmRead { Ok, CannotRead, IllegalDetector, EndOfFile };

// Reads KPARM.ZIRP (`path`, on handle `unit`) for the job whose block
// holds images.size() images after `skip` images: the per-run values into
// `run` (NX, NY, ... and SEGMENT, segments) and each image's name and
// geometry into `images`, whose geometry.segments are the run's
// segments. The image count must be NIMG and the segment count NSEG
// (CannotRead otherwise); a segment frame that cannot be made orthonormal
// gives IllegalDetector; a file that ends before the last image of the
// block EndOfFile.
KparmRead read_kparm(const std::string& path, int unit, int32_t NIMG, int32_t NSEG, int32_t NAMLEN,
                     int32_t skip, IntegrationRun& run, std::span<ImageResult> images);

// Reads the run's calibration tables (NX, NY of `run` set) on handle
// `unit`, a compressed table expanded to `scratch`: X-, Y-CORRECTIONS.cbf,
// BLANK.cbf and BKGINIT.cbf. Returns the name of the first one in that
// order that is missing, unreadable or not NX x NY ("X,Y-CORRECTIONS.cbf"
// for either correction table), or "" when all are read.
std::string read_run_tables(int unit, const std::string& scratch, IntegrationRun& run);

// One task of the job: integrates the images of task.images into their
// slots of `slots` (all the block's images; only the task's are touched),
// writes their reflections to bin_nnkk.tmp and their lines to the task's
// listing. Task 1 of job 1 also echoes each image on standard output.
void integrate1(const IntegrationRun& run, const IntegrationTask& task,
                std::span<ImageResult> slots);

}  // namespace zirp
