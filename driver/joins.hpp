// The joins of the worker steps: run in the driver after all jobs of a step
// have ended, they read the per-job files in job order 1 .. NJOBS, delete
// each once read, write their part of the step's listing LP (which stays
// open and belongs to the caller) and fill TIMES: TIMES[2(j-1)] and
// TIMES[2(j-1)+1] are the CPU and elapsed seconds of job j. A job file
// that is missing, cut, or holds more or fewer images or spots than the
// join expects ends the run with an error line naming it; the result files
// then stay as they were.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "lib/kparm_file.hpp"
#include "worker/image_source.hpp"
#include "worker/integrate_hkl.hpp"

namespace zirp {

class TextWriter;

// FILTER: FILTER_nn.tmp; rewrites the image list file with the accepted
// entries and returns their number.
struct FilterJoinInput {
  int32_t NJOBS = 1;
  ImageSource images;
};
int32_t join_filter(TextWriter& LP, const FilterJoinInput& in, std::span<float> TIMES);

// COLSPOT: SPOT_nn.tmp; writes SPOT.ZIRP and COLSPOT.LST (replaced
// together; without an image with enough spots neither, and the step
// stops after its summary).
inline constexpr const char* kSpotImageList = "COLSPOT.LST";
struct ColspotJoinInput {
  int32_t NJOBS = 1;
  ImageSource images;
};
void join_colspot(TextWriter& LP, const ColspotJoinInput& in, std::span<float> TIMES);

// ZODUVA: bin1_nn.tmp and LP_nn.tmp; rewrites SPOT.ZIRP with the Miller
// indices and writes KPARM.ZIRP (replaced together; without an accepted
// image neither, and the step stops after its listing).
struct ZoduvaJoinInput {
  int work_unit = 0;
  int32_t NJOBS = 1;
  int32_t total_spots = 0;  // the spots of SPOT.ZIRP
  int32_t NAMLEN = 0;
  float MINIMUM_FRACTION_OF_INDEXED_SPOTS = 0.0f;
  float X_RAY_WAVELENGTH = 0.0f;
  // KPARM.ZIRP's header as the run gives it (lib/kparm_file.hpp): its
  // directory heads SPOT.ZIRP too, its NIMG is the number of image blocks
  // of SPOT.ZIRP (the file gets the number of accepted images).
  KparmHeader header;
  std::span<const std::array<int32_t, 4>> SEGMENT;  // NSEG pixel ranges
};
void join_zoduva(TextWriter& LP, const ZoduvaJoinInput& in, std::span<float> TIMES);

// INTEGRATE: bin1_nn.tmp, bin2_nn.tmp and LP_nn.tmp; writes INTEGRATE.HKL.
struct IntegrateJoinInput {
  int32_t NJOBS = 1;
  int32_t NIMG = 0;
  int32_t NAMLEN = 0;
  // INTEGRATE.HKL's run values as the run gives them
  // (worker/integrate_hkl.hpp); the join adds the date, the counts and the
  // mean detector.
  HklRun run;
  std::span<const std::array<int32_t, 4>> SEGMENT;  // NSEG pixel ranges
};
void join_integrate(TextWriter& LP, const IntegrateJoinInput& in, std::span<float> TIMES);

}  // namespace zirp
