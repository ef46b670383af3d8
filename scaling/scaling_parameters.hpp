// ScalingParameters: the scaling engine's parameter set, one field per
// keyword of its keyword file (PENWORT.INP, or ZIRP.INP in the CORRECT
// step), with the counts of the pre-scan that size the job's tables.
// Lengths in Angstrom, angles in degrees, pixel sizes and thicknesses in mm.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/small_linalg.hpp"
#include "lib/unit_cell.hpp"

namespace zirp {

struct ScalingParameters {
  // Pre-scan counts and the detector of the input files' headers.
  int32_t NFILES = 0;
  int32_t NIMGTOT = 0;
  int32_t NREFTOT = 0;
  int32_t MAXNAMLEN = 0;
  int32_t NPOSTREF = 0;
  int32_t NSEG = 0, NX = 0, NY = 0;
  float QX = 0.0f, QY = 0.0f;

  // File names (trimmed texts; empty for a blank name).
  std::vector<std::string> INPUT_FILE;  // NFILES entries
  std::string OUTPUT_FILE;
  std::string LONG_OUTPUT_FILE;
  std::string REFERENCE_DATA_SET;

  int32_t SPACE_GROUP_NUMBER = 0;  // 0: not given
  Cell UNIT_CELL_CONSTANTS{};      // all 0: not given
  std::array<float, 2> INCLUDE_RESOLUTION_RANGE{50.0f, 0.0f};
  float MINIMUM_EWALD_OFFSET_CORRECTION = 0.4f;
  // Per input file; 0 (not given) is replaced by the file header's values.
  std::vector<float> FRACTION_OF_POLARIZATION;
  std::vector<Vec3> POLARIZATION_PLANE_NORMAL;
  float AIR = -1.0f;      // < 0: from the wavelength
  int32_t OVERLOAD = 0;
  float SILICON = -1.0f;  // < 0: from the wavelength
  float SENSOR_THICKNESS = 0.0f;
  std::vector<std::string> POSTREFINE;  // NPOSTREF entries of refinement words
  std::string USE_REFERENCE_IN_POSTREFINEMENT = " FALSE";  // " TRUE " or " FALSE"
  int32_t MINIMUM_NUMBER_OF_REFLECTIONS_SEGMENT = 200;
  // Per detector segment: its pixel range (first and last x, first and last
  // y) from the first input file's header and its refinement words.
  std::vector<std::array<int32_t, 4>> SEGMENT;
  std::vector<std::string> REFINE_SEGMENT;
  float MAX_CELL_AXIS_ERROR = 0.03f;
  float MAX_CELL_ANGLE_ERROR = 3.0f;
  float REJECT_ALIEN = 20.0f;
  int32_t VERBOSE = 0;
  int32_t MAXIMUM_NUMBER_OF_PROCESSORS = 99;  // after the thread set-up: the thread count
};

}  // namespace zirp
