// The run's parameter set: one field per keyword of ZIRP.INP, named after
// the keyword (without "=", with "-", "(", ")", "/", "." and "'" turned into
// "_"), plus the counts derived from the image set.
//
// Texts hold their value without blank padding (an empty text is a blank
// field); IMGFORMAT alone keeps its 10-character blank-padded form, as the
// image reader takes it. 3x3 frames are stored column by column. Initial
// values are those of the keyword table (keyword_table.hpp); a
// default-constructed set holds zeros until initial_parameters() fills it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zirp {

// The six repeatable keywords whose entries live in arrays, in the order the
// pre-scan reports their counts.
enum class ArrayKeyword : int {
  ExcludeResolutionRange,
  UntrustedEllipse,
  UntrustedRectangle,
  UntrustedQuadrilateral,
  Segment,
  ExcludeDataRange,
};
inline constexpr int kArrayKeywords = 6;

// Occurrences counted by the pre-scan; the parser's capacities.
using ArrayCounts = std::array<int32_t, kArrayKeywords>;

inline int32_t& count_of(ArrayCounts& c, ArrayKeyword k) { return c[static_cast<int>(k)]; }
inline int32_t count_of(const ArrayCounts& c, ArrayKeyword k) { return c[static_cast<int>(k)]; }

struct InputParameters {
  // Run control.
  std::string CLUSTER_NODES;  // each name after one blank
  int32_t NNODES = 0;
  std::string JOB;  // each step word after one blank
  int32_t MAXIMUM_NUMBER_OF_PROCESSORS = 0;
  int32_t MAXIMUM_NUMBER_OF_JOBS = 0;
  int32_t SECONDS = 0;
  int32_t TEST = 0;
  int32_t VERBOSE = 0;

  // Images. IMAGE_DIRECTORY holds the directory (ending in "/") or the name
  // template. DATA_RANGE and EXCLUDE_DATA_RANGE serve the parser only.
  std::string IMAGE_DIRECTORY;
  std::string IMAGE_LIST;
  std::string IMGFORMAT = std::string(10, ' ');
  std::array<int32_t, 2> DATA_RANGE{};
  std::vector<std::array<int32_t, 2>> EXCLUDE_DATA_RANGE;
  int32_t NIMG = 0;
  int32_t NAMLEN = 0;

  // Detector. ED: X-axis, Y-axis, normal.
  std::string DETECTOR;
  int32_t NX = 0;
  int32_t NY = 0;
  float QX = 0.0f;
  float QY = 0.0f;
  int32_t MINIMUM_VALID_PIXEL_VALUE = 0;
  int32_t OVERLOAD = 0;
  float SILICON = 0.0f;
  float SENSOR_THICKNESS = 0.0f;
  std::array<float, 9> ED{};
  float ORGX = 0.0f;
  float ORGY = 0.0f;
  float DETECTOR_DISTANCE = 0.0f;
  float AIR = 0.0f;

  // Detector segments: NSEG entries in each per-segment array. SEGMENT:
  // first x, last x, first y, last y; EDS: the segment's X-axis, Y-axis and
  // normal in the detector frame.
  std::string DEFAULT_REFINE_SEGMENT;
  int32_t MINIMUM_NUMBER_OF_REFLECTIONS_SEGMENT = 0;
  int32_t NSEG = 0;
  std::vector<std::array<int32_t, 4>> SEGMENT;
  std::vector<std::string> REFINE_SEGMENT;
  std::vector<std::array<float, 9>> EDS;
  std::vector<float> ORGXS;
  std::vector<float> ORGYS;
  std::vector<float> FS;

  // Calibration, trusted region and background.
  std::string X_GEO_CORR;
  std::string Y_GEO_CORR;
  std::string BRASS_PLATE_IMAGE;
  float HOLE_DISTANCE = 0.0f;
  int32_t MXHOLE = 0;
  int32_t MNHOLE = 0;
  float ROFF = 0.0f;
  float TOFF = 0.0f;
  std::array<float, 8> STOE_CALIBRATION_PARAMETERS{};
  float GFRACT = 0.0f;
  std::array<int32_t, 2> BACKGROUND_RANGE{};
  std::string DARK_CURRENT_IMAGE;
  float GAIN = 0.0f;
  float OFFSET = 0.0f;
  std::array<float, 2> TRUSTED_REGION{};
  std::vector<std::array<float, 4>> UNTRUSTED_RECTANGLE;
  std::vector<std::array<float, 4>> UNTRUSTED_ELLIPSE;
  std::vector<std::array<float, 8>> UNTRUSTED_QUADRILATERAL;  // 4 corners x, y
  float MINIMUM_FRACTION_OF_BACKGROUND_REGION = 0.0f;
  int32_t NBX = 0;
  int32_t NBY = 0;

  // Spots and powder.
  float STRONG_PIXEL = 0.0f;
  int32_t MINIMUM_NUMBER_OF_SPOTS = 0;
  int32_t MAXIMUM_NUMBER_OF_SPOTS = 0;
  int32_t MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT = 0;
  float SPOT_MAXIMUM_CENTROID = 0.0f;
  std::array<float, 3> POWDER_CENTER_CORRECTION{};

  // Beam, crystal and indexing. EXCLUDE_RESOLUTION_RANGE entries hold their
  // two limits as written (first >= second).
  std::string REFINE_ZODUVA;
  float RGRID = 0.0f;
  float SEPMIN = 0.0f;
  float CLUSTER_RADIUS = 0.0f;
  float MERGE_TREE = 0.0f;
  int32_t MAXIMUM_NUMBER_OF_DIFFERENCE_VECTOR_CLUSTERS = 0;
  float INTEGER_ERROR = 0.0f;
  int32_t NUMBER_OF_TESTED_BASIS_ORIENTATIONS = 0;
  float INDEX_ERROR = 0.0f;
  int32_t INDEX_MAGNITUDE = 0;
  float INDEX_QUALITY = 0.0f;
  float MAX_CELL_AXIS_ERROR = 0.0f;
  float MAX_CELL_ANGLE_ERROR = 0.0f;
  float MINIMUM_FRACTION_OF_INDEXED_SPOTS = 0.0f;
  std::array<float, 2> INCLUDE_RESOLUTION_RANGE{};
  std::vector<std::array<float, 2>> EXCLUDE_RESOLUTION_RANGE;
  int32_t SPACE_GROUP_NUMBER = 0;
  std::array<float, 6> UNIT_CELL_CONSTANTS{};
  std::array<float, 3> ROTATION_AXIS{};
  float OSCILLATION_RANGE = 0.0f;
  float X_RAY_WAVELENGTH = 0.0f;
  std::array<float, 3> INCIDENT_BEAM_DIRECTION{};
  float FRACTION_OF_POLARIZATION = 0.0f;
  std::array<float, 3> POLARIZATION_PLANE_NORMAL{};

  // Integration. The profile grid field holds the half-width (n - 1) / 2 of
  // the n points given.
  float BEAM_DIVERGENCE = 0.0f;
  float BEAM_DIVERGENCE_E_S_D = 0.0f;
  std::array<float, 2> REFLECTING_RANGE_E_S_D{};
  int32_t NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA_BETA = 0;
  float MINPK = 0.0f;
  float CUT = 0.0f;
  bool PROFILE_FITTING = false;
  float SIGNAL_PIXEL = 0.0f;
  float BACKGROUND_PIXEL = 0.0f;
  float MINIMUM_ZETA = 0.0f;
  float MAXIMUM_ERROR_OF_SPOT_POSITION = 0.0f;

  // Capacities of the repeatable keywords' arrays (pre-scan counts, each at
  // least 1).
  ArrayCounts capacity{};
};

}  // namespace zirp
