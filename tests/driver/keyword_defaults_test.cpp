// Snapshot of the value every field holds when ZIRP.INP leaves it out.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "driver/keyword_table.hpp"
#include "image/generic_plugin.hpp"

namespace zirp {
namespace {

// Pins the initial values of the keyword fields by turning a fresh parameter set into text and
// comparing it with one expected listing, so a failure shows the changed lines side by side.
// Single numbers and arrays go through the same %g formatting, and describe joins them into
// NAME=value lines whose order the listing must repeat exactly. Two more tests check what
// add_segment puts into a new segment and that keyword_table agrees with keyword_index. A field
// added to the parameters is covered only once it has a line in both describe and the listing.
std::string num(double v) {
  char buf[32];
  // %g keeps six significant digits and drops trailing zeros. That hides the tail a float gets
  // when widened to double: 0.1f becomes 0.10000000149 and still prints as 0.1. A difference
  // beyond the sixth digit does not show in the comparison.
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

template <class C>
std::string nums(const C& c) {
  std::string s;
  // The separator depends on the text so far, so it stands before each value but the first: {0,
  // 1.05} gives "0 1.05" and an empty container gives "". The cast lets integer and float arrays
  // share one format.
  for (auto v : c) s += (s.empty() ? "" : " ") + num(static_cast<double>(v));
  return s;
}

// Every keyword field, one line each: "NAME=value".
std::string describe(const InputParameters& p) {
  std::string s;
  auto put = [&s](const char* name, const std::string& value) {
    s += std::string(name) + "=" + value + "\n";
  };
  // Text values are put in quotes so that blanks count and can be seen in a failure: an empty
  // string prints as '' and the initial IMGFORMAT as ten blanks between quotes.
  put("CLUSTER_NODES", "'" + p.CLUSTER_NODES + "'");
  put("NNODES", num(p.NNODES));
  put("JOB", "'" + p.JOB + "'");
  put("MAXIMUM_NUMBER_OF_PROCESSORS", num(p.MAXIMUM_NUMBER_OF_PROCESSORS));
  put("MAXIMUM_NUMBER_OF_JOBS", num(p.MAXIMUM_NUMBER_OF_JOBS));
  put("SECONDS", num(p.SECONDS));
  put("TEST", num(p.TEST));
  put("VERBOSE", num(p.VERBOSE));
  put("IMAGE_DIRECTORY", "'" + p.IMAGE_DIRECTORY + "'");
  put("IMAGE_LIST", "'" + p.IMAGE_LIST + "'");
  put("IMGFORMAT", "'" + p.IMGFORMAT + "'");
  put("DATA_RANGE", nums(p.DATA_RANGE));
  // A list that grows with each use of its keyword is shown by its number of entries, so 0 here
  // means that no range is excluded, not that a range holds zeros.
  put("EXCLUDE_DATA_RANGE", num(static_cast<double>(p.EXCLUDE_DATA_RANGE.size())));
  put("DETECTOR", "'" + p.DETECTOR + "'");
  put("NX", num(p.NX));
  put("NY", num(p.NY));
  put("QX", num(p.QX));
  put("QY", num(p.QY));
  put("MINIMUM_VALID_PIXEL_VALUE", num(p.MINIMUM_VALID_PIXEL_VALUE));
  put("OVERLOAD", num(p.OVERLOAD));
  put("SILICON", num(p.SILICON));
  put("SENSOR_THICKNESS", num(p.SENSOR_THICKNESS));
  put("ED", nums(p.ED));
  put("ORGX", num(p.ORGX));
  put("ORGY", num(p.ORGY));
  put("DETECTOR_DISTANCE", num(p.DETECTOR_DISTANCE));
  put("AIR", num(p.AIR));
  put("DEFAULT_REFINE_SEGMENT", "'" + p.DEFAULT_REFINE_SEGMENT + "'");
  put("MINIMUM_NUMBER_OF_REFLECTIONS_SEGMENT", num(p.MINIMUM_NUMBER_OF_REFLECTIONS_SEGMENT));
  put("NSEG", num(p.NSEG));
  put("X_GEO_CORR", "'" + p.X_GEO_CORR + "'");
  put("Y_GEO_CORR", "'" + p.Y_GEO_CORR + "'");
  put("BRASS_PLATE_IMAGE", "'" + p.BRASS_PLATE_IMAGE + "'");
  put("HOLE_DISTANCE", num(p.HOLE_DISTANCE));
  put("MXHOLE", num(p.MXHOLE));
  put("MNHOLE", num(p.MNHOLE));
  put("ROFF", num(p.ROFF));
  put("TOFF", num(p.TOFF));
  put("STOE_CALIBRATION_PARAMETERS", nums(p.STOE_CALIBRATION_PARAMETERS));
  put("GFRACT", num(p.GFRACT));
  put("BACKGROUND_RANGE", nums(p.BACKGROUND_RANGE));
  put("DARK_CURRENT_IMAGE", "'" + p.DARK_CURRENT_IMAGE + "'");
  put("GAIN", num(p.GAIN));
  put("OFFSET", num(p.OFFSET));
  put("TRUSTED_REGION", nums(p.TRUSTED_REGION));
  // Sizes cannot be negative, so the sum is 0 only when all three lists are empty; one line is
  // enough for them.
  put("UNTRUSTED_SHAPES",
      num(static_cast<double>(p.UNTRUSTED_RECTANGLE.size() + p.UNTRUSTED_ELLIPSE.size() +
                              p.UNTRUSTED_QUADRILATERAL.size())));
  put("MINIMUM_FRACTION_OF_BACKGROUND_REGION", num(p.MINIMUM_FRACTION_OF_BACKGROUND_REGION));
  put("NBX", num(p.NBX));
  put("NBY", num(p.NBY));
  put("STRONG_PIXEL", num(p.STRONG_PIXEL));
  put("MINIMUM_NUMBER_OF_SPOTS", num(p.MINIMUM_NUMBER_OF_SPOTS));
  put("MAXIMUM_NUMBER_OF_SPOTS", num(p.MAXIMUM_NUMBER_OF_SPOTS));
  put("MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT", num(p.MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT));
  put("SPOT_MAXIMUM_CENTROID", num(p.SPOT_MAXIMUM_CENTROID));
  put("POWDER_CENTER_CORRECTION", nums(p.POWDER_CENTER_CORRECTION));
  put("REFINE_ZODUVA", "'" + p.REFINE_ZODUVA + "'");
  put("RGRID", num(p.RGRID));
  put("SEPMIN", num(p.SEPMIN));
  put("CLUSTER_RADIUS", num(p.CLUSTER_RADIUS));
  put("MERGE_TREE", num(p.MERGE_TREE));
  put("MAXIMUM_NUMBER_OF_DIFFERENCE_VECTOR_CLUSTERS",
      num(p.MAXIMUM_NUMBER_OF_DIFFERENCE_VECTOR_CLUSTERS));
  put("INTEGER_ERROR", num(p.INTEGER_ERROR));
  put("NUMBER_OF_TESTED_BASIS_ORIENTATIONS", num(p.NUMBER_OF_TESTED_BASIS_ORIENTATIONS));
  put("INDEX_ERROR", num(p.INDEX_ERROR));
  put("INDEX_MAGNITUDE", num(p.INDEX_MAGNITUDE));
  put("INDEX_QUALITY", num(p.INDEX_QUALITY));
  put("MAX_CELL_AXIS_ERROR", num(p.MAX_CELL_AXIS_ERROR));
  put("MAX_CELL_ANGLE_ERROR", num(p.MAX_CELL_ANGLE_ERROR));
  put("MINIMUM_FRACTION_OF_INDEXED_SPOTS", num(p.MINIMUM_FRACTION_OF_INDEXED_SPOTS));
  put("INCLUDE_RESOLUTION_RANGE", nums(p.INCLUDE_RESOLUTION_RANGE));
  put("EXCLUDE_RESOLUTION_RANGE", num(static_cast<double>(p.EXCLUDE_RESOLUTION_RANGE.size())));
  put("SPACE_GROUP_NUMBER", num(p.SPACE_GROUP_NUMBER));
  put("UNIT_CELL_CONSTANTS", nums(p.UNIT_CELL_CONSTANTS));
  put("ROTATION_AXIS", nums(p.ROTATION_AXIS));
  put("OSCILLATION_RANGE", num(p.OSCILLATION_RANGE));
  put("X_RAY_WAVELENGTH", num(p.X_RAY_WAVELENGTH));
  put("INCIDENT_BEAM_DIRECTION", nums(p.INCIDENT_BEAM_DIRECTION));
  put("FRACTION_OF_POLARIZATION", num(p.FRACTION_OF_POLARIZATION));
  put("POLARIZATION_PLANE_NORMAL", nums(p.POLARIZATION_PLANE_NORMAL));
  put("BEAM_DIVERGENCE", num(p.BEAM_DIVERGENCE));
  put("BEAM_DIVERGENCE_E_S_D", num(p.BEAM_DIVERGENCE_E_S_D));
  put("REFLECTING_RANGE_E_S_D", nums(p.REFLECTING_RANGE_E_S_D));
  // The field holds the half-width, not the number typed: 13 points are stored as (13 - 1) / 2 =
  // 6, so the initial 4 stands for 9 points.
  put("NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA_BETA",
      num(p.NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA_BETA));
  put("MINPK", num(p.MINPK));
  put("CUT", num(p.CUT));
  put("PROFILE_FITTING", p.PROFILE_FITTING ? "true" : "false");
  put("SIGNAL_PIXEL", num(p.SIGNAL_PIXEL));
  put("BACKGROUND_PIXEL", num(p.BACKGROUND_PIXEL));
  put("MINIMUM_ZETA", num(p.MINIMUM_ZETA));
  put("MAXIMUM_ERROR_OF_SPOT_POSITION", num(p.MAXIMUM_ERROR_OF_SPOT_POSITION));
  return s;
}

// The text begins right after the parenthesis and ends with a newline, because describe writes no
// leading newline and closes each line with one. Some values cannot be taken as real settings:
// DATA_RANGE=0 -1 ends before it begins. 1e+06 is how %g prints 1000000, so the listing must use
// that spelling.
constexpr const char* kInitialValues = R"(CLUSTER_NODES=''
NNODES=0
JOB=''
MAXIMUM_NUMBER_OF_PROCESSORS=0
MAXIMUM_NUMBER_OF_JOBS=0
SECONDS=0
TEST=0
VERBOSE=0
IMAGE_DIRECTORY='./'
IMAGE_LIST=''
IMGFORMAT='          '
DATA_RANGE=0 -1
EXCLUDE_DATA_RANGE=0
DETECTOR='UNKNOWN'
NX=0
NY=0
QX=0
QY=0
MINIMUM_VALID_PIXEL_VALUE=0
OVERLOAD=0
SILICON=-1
SENSOR_THICKNESS=0
ED=0 0 0 0 0 0 0 0 0
ORGX=-9999.9
ORGY=-9999.9
DETECTOR_DISTANCE=0
AIR=-1
DEFAULT_REFINE_SEGMENT=''
MINIMUM_NUMBER_OF_REFLECTIONS_SEGMENT=50
NSEG=0
X_GEO_CORR=''
Y_GEO_CORR=''
BRASS_PLATE_IMAGE=''
HOLE_DISTANCE=0
MXHOLE=0
MNHOLE=0
ROFF=0
TOFF=0
STOE_CALIBRATION_PARAMETERS=0 0 0 0 0 0 0 0
GFRACT=0.1
BACKGROUND_RANGE=0 0
DARK_CURRENT_IMAGE=''
GAIN=-1
OFFSET=0
TRUSTED_REGION=0 1.05
UNTRUSTED_SHAPES=0
MINIMUM_FRACTION_OF_BACKGROUND_REGION=0.01
NBX=3
NBY=3
STRONG_PIXEL=5
MINIMUM_NUMBER_OF_SPOTS=30
MAXIMUM_NUMBER_OF_SPOTS=1000
MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT=1
SPOT_MAXIMUM_CENTROID=2
POWDER_CENTER_CORRECTION=0 0 0.001
REFINE_ZODUVA=' BEAM ORIENTATION CELL POSITION'
RGRID=-1
SEPMIN=7
CLUSTER_RADIUS=3
MERGE_TREE=0.2
MAXIMUM_NUMBER_OF_DIFFERENCE_VECTOR_CLUSTERS=30
INTEGER_ERROR=0.1
NUMBER_OF_TESTED_BASIS_ORIENTATIONS=1e+06
INDEX_ERROR=0.05
INDEX_MAGNITUDE=4
INDEX_QUALITY=0.7
MAX_CELL_AXIS_ERROR=0.03
MAX_CELL_ANGLE_ERROR=2
MINIMUM_FRACTION_OF_INDEXED_SPOTS=0.4
INCLUDE_RESOLUTION_RANGE=20 0
EXCLUDE_RESOLUTION_RANGE=0
SPACE_GROUP_NUMBER=0
UNIT_CELL_CONSTANTS=0 0 0 0 0 0
ROTATION_AXIS=0 0 0
OSCILLATION_RANGE=0
X_RAY_WAVELENGTH=-1
INCIDENT_BEAM_DIRECTION=0 0 0
FRACTION_OF_POLARIZATION=0
POLARIZATION_PLANE_NORMAL=0 0 0
BEAM_DIVERGENCE=-1
BEAM_DIVERGENCE_E_S_D=-1
REFLECTING_RANGE_E_S_D=-1 -1
NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA_BETA=4
MINPK=75
CUT=2
PROFILE_FITTING=true
SIGNAL_PIXEL=3
BACKGROUND_PIXEL=6
MINIMUM_ZETA=0.15
MAXIMUM_ERROR_OF_SPOT_POSITION=3
)";

TEST(KeywordDefaults, EveryFieldHoldsItsInitialValue) {
  EXPECT_EQ(describe(initial_parameters()), kInitialValues);
}

// Two segments are added so that the second call is checked as well: it must append an entry to
// each per-segment array, not overwrite the first.
TEST(KeywordDefaults, NewSegmentHoldsItsInitialValues) {
  InputParameters p = initial_parameters();
  add_segment(p);
  add_segment(p);
  // Stops the test here if the count is wrong, since the loop below indexes the per-segment arrays
  // without checking their sizes.
  ASSERT_EQ(p.NSEG, 2);
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(p.SEGMENT[k], (std::array<int32_t, 4>{}));
    EXPECT_EQ(p.REFINE_SEGMENT[k], " DEFAULT");
    EXPECT_EQ(p.EDS[k], (std::array<float, 9>{}));
    EXPECT_EQ(p.ORGXS[k], 0.0f);
    EXPECT_EQ(p.ORGYS[k], 0.0f);
    EXPECT_EQ(p.FS[k], 0.0f);
  }
}

// Every keyword of the table has a distinct name ending in "=", and every
// number keyword a field.
TEST(KeywordDefaults, TableIsWellFormed) {
  auto t = keyword_table();
  // Changes whenever a keyword is added to the table or removed from it.
  EXPECT_EQ(t.size(), 107u);
  for (size_t i = 0; i < t.size(); ++i) {
    EXPECT_EQ(t[i].name.back(), '=') << t[i].name;
    // Looking a name up must lead back to its own position. If two entries shared a name, the
    // lookup could return only one of their positions and the other entry would fail here.
    EXPECT_EQ(keyword_index(t[i].name), static_cast<int>(i)) << t[i].name;
    // The kind decides which field pointer has to be set, so an entry is only asked for the
    // pointer that belongs to its kind.
    if (t[i].kind == ValueKind::Integers) {
      EXPECT_NE(t[i].field.ints, nullptr) << t[i].name;
    }
    if (t[i].kind == ValueKind::Reals) {
      EXPECT_NE(t[i].field.reals, nullptr) << t[i].name;
    }
  }
  EXPECT_FALSE(generic_data_plugin::has_library());  // LIB= has no initial library
}

}  // namespace
}  // namespace zirp
