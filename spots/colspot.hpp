// One COLSPOT job: finds the strong spots of its contiguous share of the
// image list, reading the calibration images, and writes SPOT_nn.tmp for
// its job number, ending with the job's CPU and elapsed seconds.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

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
  std::string_view IMGFORMAT;        // 10 characters, blank-padded
  std::string_view IMAGE_DIRECTORY;  // directory or name template
  std::string_view IMAGE_LIST;       // image list file
  int32_t NAMLEN = 0;
  int32_t NIMG = 0;
  int32_t NSEG = 0;
  std::span<const std::array<int32_t, 4>> SEGMENT;
  int32_t NTHREADS = 1;
  int32_t NJOBS = 1;
};

void colspot(const ColspotInput& in, int32_t job);

}  // namespace zirp
