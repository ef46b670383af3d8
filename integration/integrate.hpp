// One INTEGRATE job: integrates the reflections of its contiguous share of
// the images of KPARM.ZIRP, reading the calibration images; writes
// bin1_nn.tmp, bin2_nn.tmp and LP_nn.tmp for its job number. The driver
// calls it as job 1 when the step has one job; the worker programs
// zirpmeasure and zirpmeasure_par call it otherwise. With NJOBS above
// NIMG every job still has one image (the images are divided among
// min(NIMG, NJOBS) jobs). Job 1 prints its task block on standard output.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zirp {

struct IntegrateInput {
  int32_t SECONDS = 0;
  int32_t MINIMUM_VALID_PIXEL_VALUE = 0;
  int32_t OVERLOAD = 0;
  float BACKGROUND_PIXEL = 0.0f;
  float SIGNAL_PIXEL = 0.0f;
  float MAXIMUM_ERROR_OF_SPOT_POSITION = 0.0f;
  float MINIMUM_ZETA = 0.0f;
  std::array<float, 2> INCLUDE_RESOLUTION_RANGE{};
  std::span<const std::array<float, 2>> EXCLUDE_RESOLUTION_RANGE;  // each range as written
  std::string_view IMGFORMAT;  // 10 characters, blank-padded
  int32_t NIMG = 0;
  int32_t NSEG = 0;
  int32_t NBX = 0;
  int32_t NBY = 0;
  float CUT = 0.0f;
  float MINPK = 0.0f;
  bool PROFILE_FITTING = true;
  int32_t NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA_BETA = 0;  // grid half-width
  float BEAM_DIVERGENCE = 0.0f;
  float BEAM_DIVERGENCE_E_S_D = 0.0f;
  std::array<float, 2> REFLECTING_RANGE_E_S_D{};
  float AIR = 0.0f;
  float SILICON = 0.0f;
  float SENSOR_THICKNESS = 0.0f;
  float FRACTION_OF_POLARIZATION = 0.0f;
  std::array<float, 3> POLARIZATION_PLANE_NORMAL{};
  std::string_view REFINE_ZODUVA;
  std::span<const std::string> REFINE_SEGMENT;  // per segment
  int32_t NAMLEN = 0;
  int32_t NTHREADS = 1;
  int32_t NJOBS = 1;
};

void integrate(const IntegrateInput& in, int32_t job);

}  // namespace zirp
