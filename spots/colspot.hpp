// One COLSPOT job: finds the strong spots of its contiguous share of the
// image list and writes SPOT_nn.tmp for its job number.
//
// The job reads the calibration tables (colspot_tables.hpp) once, takes its
// job block of the image list file (by NJOBS and its job number; each entry
// the first word of its line, cut at NAMLEN characters), cuts it into
// min(NTHREADS, block size) tasks and runs them in one parallel loop of
// NTHREADS threads (scan_images.hpp), each writing SPOT_nnkk.tmp. Then the
// task files are merged in task order into SPOT_nn.tmp (both layouts in
// spot_job_file.hpp).
// Task files and scratch files SCRATCH_nnkk.tmp are removed at the end. Job
// 1 prints its task block and the per-image table on standard output.
// The driver calls it as job 1 when NJOBS is 1; the worker programs
// zirppeaks and zirppeaks_par call it otherwise.
//
// Ends the process (no SPOT_nn.tmp left) on: NIMG below 1 or an empty job
// block ("NO DATA IMAGES REQUESTED FOR PROCESSING"); too few free file
// handles ("NO FREE FILE HANDLE FOUND"); a missing or unreadable table
// ("CANNOT READ ..."); an image list that cannot be opened, or a blank or
// missing line in the block ("MISSING OR ILLEGAL IMAGE NAME");
// STRONG_PIXEL not above 0 ("SCANIMG :: SNRS<=0"); a task or job file that
// cannot be written, or a task file that does not read back whole
// ("CANNOT OPEN OR WRITE" / "CANNOT OPEN OR READ" with its name).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "worker/image_source.hpp"

namespace zirp {

struct ColspotInput {
  // Per segment the 3x3 matrix (column by column) taking the pixel position
  // (x, y, 1) to its laboratory vector in mm.
  std::span<const std::array<float, 9>> QEDSL;
  std::array<float, 3> INCIDENT_BEAM_DIRECTION{};
  int32_t MINIMUM_VALID_PIXEL_VALUE = 0;
  int32_t MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT = 0;
  int32_t MINIMUM_NUMBER_OF_SPOTS = 0;
  int32_t MAXIMUM_NUMBER_OF_SPOTS = 0;
  float STRONG_PIXEL = 0.0f;
  int32_t NBX = 0;
  int32_t NBY = 0;
  int32_t NX = 0;
  int32_t NY = 0;
  ImageSource images;
  int32_t NSEG = 0;
  std::span<const std::array<int32_t, 4>> SEGMENT;  // first x, last x, first y, last y
  int32_t NTHREADS = 1;
  int32_t NJOBS = 1;
};

void colspot(const ColspotInput& in, int32_t job);

}  // namespace zirp
