// One ZODUVA job: indexes each image of its contiguous share of the image
// blocks of SPOT.ZIRP and refines its geometry; writes bin1_nn.tmp (ending
// with the job's CPU and elapsed seconds) and LP_nn.tmp for its job number.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "worker/run_detector.hpp"

namespace zirp {

struct ZoduvaInput {
  RunDetector detector;  // ORGX, ORGY corrected for the powder centre
  float X_RAY_WAVELENGTH = 0.0f;
  std::array<float, 3> INCIDENT_BEAM_DIRECTION{};
  std::array<float, 3> rotation{};  // ROTATION_AXIS times OSCILLATION_RANGE
  int32_t SPACE_GROUP_NUMBER = 0;
  std::array<float, 6> UNIT_CELL_CONSTANTS{};
  std::string_view REFINE_ZODUVA;
  float RGRID = 0.0f;
  float SEPMIN = 0.0f;
  float CLUSTER_RADIUS = 0.0f;
  int32_t MAXIMUM_NUMBER_OF_DIFFERENCE_VECTOR_CLUSTERS = 0;
  int32_t NUMBER_OF_TESTED_BASIS_ORIENTATIONS = 0;
  float INTEGER_ERROR = 0.0f;
  float INDEX_ERROR = 0.0f;
  int32_t INDEX_MAGNITUDE = 0;
  float INDEX_QUALITY = 0.0f;
  float MERGE_TREE = 0.0f;
  float MAXIMUM_ERROR_OF_SPOT_POSITION = 0.0f;
  float MINIMUM_FRACTION_OF_INDEXED_SPOTS = 0.0f;
  float MAX_CELL_AXIS_ERROR = 0.0f;
  float MAX_CELL_ANGLE_ERROR = 0.0f;
  std::array<float, 2> TRUSTED_REGION{};
  std::array<float, 2> INCLUDE_RESOLUTION_RANGE{};
  std::span<const std::array<float, 2>> EXCLUDE_RESOLUTION_RANGE;  // each range as written
  int32_t NIMG = 0;
  int32_t NAMLEN = 0;
  int32_t NTHREADS = 1;
  int32_t NJOBS = 1;
};

void zoduva(const ZoduvaInput& in, int32_t job);

}  // namespace zirp
