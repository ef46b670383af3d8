// The worker-step listing headers for one fixed parameter set against the
// golden files made from the header layouts (golden/step_headers.py), and
// the step timing table.
#include "driver/step_listing.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "scratch_folder.hpp"

namespace zirp {
namespace {

using test::lines_of;

// Each value here is part of what the golden files were made for, so a change to one of them means
// making those files again. NSEG must stay equal to the number of entries in SEGMENT, ORGXS,
// ORGYS, FS and EDS, three each.
InputParameters fixed_parameters() {
  InputParameters p;
  p.MAXIMUM_NUMBER_OF_PROCESSORS = 4;
  p.MAXIMUM_NUMBER_OF_JOBS = 0;
  p.CLUSTER_NODES = " node1 node2";
  p.IMAGE_DIRECTORY = "/data/run1/img_????.cbf";
  p.NIMG = 250;
  p.SECONDS = 0;
  p.MINIMUM_VALID_PIXEL_VALUE = 0;
  p.GFRACT = 0.5f;
  p.NBX = 3;
  p.NBY = 3;
  p.TRUSTED_REGION = {0.0f, 1.05f};
  // The lengths of these region lists (one ellipse, two rectangles, one quadrilateral) are also
  // counted in PiecesOfTheHeaders, so an entry added here changes the sum expected there.
  p.UNTRUSTED_ELLIPSE = {{100, 200, 300, 400}};
  p.UNTRUSTED_RECTANGLE = {{0, 10.4f, 1023.6f, 1030}, {-5, 5, -5, 5}};
  p.UNTRUSTED_QUADRILATERAL = {{10.5f, -10.5f, 20.49f, 0, 30, 40, 2.5f, -2.5f}};
  p.MINIMUM_NUMBER_OF_SPOTS = 20;
  p.MAXIMUM_NUMBER_OF_SPOTS = 3000;
  p.STRONG_PIXEL = 3.0f;
  p.MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT = 6;
  p.NX = 2463;
  p.NY = 2527;
  p.QX = 0.172f;
  p.QY = 0.172f;
  p.SPACE_GROUP_NUMBER = 19;
  p.UNIT_CELL_CONSTANTS = {61.2f, 69.8f, 72.35f, 90, 90, 120};
  p.X_RAY_WAVELENGTH = 1.0332f;
  p.INCIDENT_BEAM_DIRECTION = {0, 0, 1};
  p.ROTATION_AXIS = {1, 0, 0};
  p.OSCILLATION_RANGE = 0.1f;
  p.MAXIMUM_NUMBER_OF_DIFFERENCE_VECTOR_CLUSTERS = 30;
  p.RGRID = -1.0f;
  p.SEPMIN = 6.0f;
  p.CLUSTER_RADIUS = 3.0f;
  p.NUMBER_OF_TESTED_BASIS_ORIENTATIONS = 100000;
  p.INTEGER_ERROR = 0.2f;
  p.INDEX_MAGNITUDE = 8;
  p.INDEX_ERROR = 0.05f;
  p.INDEX_QUALITY = 0.8f;
  p.MAXIMUM_ERROR_OF_SPOT_POSITION = 3.0f;
  p.MINIMUM_FRACTION_OF_INDEXED_SPOTS = 0.5f;
  p.INCLUDE_RESOLUTION_RANGE = {50.0f, 1.5f};
  p.EXCLUDE_RESOLUTION_RANGE = {{3.93f, 3.87f}, {2.28f, 2.22f}};
  p.ED = {1, 0, 0, 0, -1, 0, 0, 0, -1};
  p.DETECTOR_DISTANCE = 150.5f;
  p.ORGX = 1231.5f;
  p.ORGY = 1263.5f;
  p.POWDER_CENTER_CORRECTION = {1.0f, -2.0f, 0.001f};
  p.NSEG = 3;
  p.SEGMENT = {{1, 1000, 1, 1200}, {1001, 2000, 1, 1200}, {2001, 2463, 1, 2527}};
  p.ORGXS = {10.5f, -3.0f, 0.0f};
  p.ORGYS = {-20.25f, 4.0f, 0.0f};
  p.FS = {0.5f, -0.25f, 0.0f};
  // One 3 x 3 matrix of nine numbers per segment: the identity, a turn by 1 degree (cosine
  // 0.999848, sine 0.017452), and a turn with cosine 0.6 and sine 0.8 about the first axis.
  p.EDS = {{1, 0, 0, 0, 1, 0, 0, 0, 1},
           {0.999848f, 0.017452f, 0, -0.017452f, 0.999848f, 0, 0, 0, 1},
           {1, 0, 0, 0, 0.6f, 0.8f, 0, -0.8f, 0.6f}};
  p.OVERLOAD = 1048576;
  p.BACKGROUND_PIXEL = 6.0f;
  p.SIGNAL_PIXEL = 3.0f;
  p.MINIMUM_ZETA = 0.05f;
  p.NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA_BETA = 4;  // 9 points
  p.BEAM_DIVERGENCE = 0.05f;
  p.BEAM_DIVERGENCE_E_S_D = 0.2f;
  p.REFLECTING_RANGE_E_S_D = {0.005f, 0.1f};
  p.AIR = 0.00123f;
  p.SILICON = 3.3f;
  p.SENSOR_THICKNESS = 0.45f;
  p.FRACTION_OF_POLARIZATION = 0.99f;
  p.POLARIZATION_PLANE_NORMAL = {0, 1, 0};
  p.CUT = 2.0f;
  p.MINPK = 75.0f;
  p.PROFILE_FITTING = true;
  p.REFINE_ZODUVA = "ORIENTATION CELL BEAM";
  return p;
}

// Reads the file unformatted, so blanks and line ends take part in the comparison. A file that
// cannot be opened gives an empty string, and the test then fails as a text difference, not as a
// read error.
std::string golden(const std::string& name) {
  std::ifstream in(std::string(ZIRP_SOURCE_DIR) + "/tests/driver/golden/" + name);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Nothing is put between the pieces, so each piece has to bring its own line ends.
std::string joined(const std::vector<std::string>& pieces) {
  return std::accumulate(pieces.begin(), pieces.end(), std::string());
}

constexpr JobPlan kPlan{3, 4};
constexpr std::string_view kBanner = "Mar 30, 2022  BUILT=20220330            ";

TEST(StepListing, HeadersMatchTheGoldenFiles) {
  const InputParameters p = fixed_parameters();
  const HeaderContext c{p, kBanner, "30-Mar-2022", kPlan};
  EXPECT_EQ(joined(filter_header(c)), golden("FILTER_header.txt"));
  EXPECT_EQ(joined(colspot_header(c)), golden("COLSPOT_header.txt"));
  // The two coordinates are arguments of their own and differ from p.ORGX (1231.5) and p.ORGY
  // (1263.5).
  EXPECT_EQ(joined(zoduva_header(c, 1232.25f, 1261.75f)), golden("ZODUVA_header.txt"));
  EXPECT_EQ(joined(integrate_header(c)), golden("INTEGRATE_header.txt"));
}

// The list echoes follow the header piece one line a piece; the ZODUVA
// detector block is one piece and each segment another.
TEST(StepListing, PiecesOfTheHeaders) {
  const InputParameters p = fixed_parameters();
  const HeaderContext c{p, kBanner, "30-Mar-2022", kPlan};
  EXPECT_EQ(filter_header(c).size(), 1u + 1 + 2 + 1);
  EXPECT_EQ(colspot_header(c).size(), 1u);
  // Only the number of pieces matters here, so zeros do for the two coordinates. The 2 matches the
  // entries of EXCLUDE_RESOLUTION_RANGE, the 3 those of SEGMENT.
  EXPECT_EQ(zoduva_header(c, 0, 0).size(), 1u + 2 + 1 + 3);
  EXPECT_EQ(integrate_header(c).size(), 1u + 2 + 1);
}

TEST(StepListing, NoClusterNamesAndNoProfileFitting) {
  InputParameters p = fixed_parameters();
  p.CLUSTER_NODES.clear();
  p.PROFILE_FITTING = false;
  const HeaderContext c{p, kBanner, "30-Mar-2022", kPlan};
  const std::vector<std::string> lines = lines_of(joined(integrate_header(c)));
  // Indices count from 0, so this is the tenth line; a header line added above it shifts both
  // numbers. at() throws on a listing that is too short instead of reading past its end.
  EXPECT_EQ(lines.at(9), " CLUSTER_NODES=");
  EXPECT_EQ(lines.at(27), " PROFILE_FITTING= FALSE");
}

TEST(StepListing, TimingTable) {
  // Each task has two neighbouring values, cpu time then wall-clock time, so task 2 owns 12.25 and
  // 20.0. There is room for four tasks but only three are asked for, and the 9.0 pair must not be
  // printed. 12.25 is exact in binary, a tie at one decimal that goes to the even digit, 12.2.
  const std::vector<float> TIMES = {0.5f, 1.5f, 12.25f, 20.0f, 0.0f, 0.0f, 9.0f, 9.0f};
  EXPECT_EQ(joined(step_timing(3.04f, TIMES, 3)),
            "\n"
            " elapsed wall-clock time for this step       3.0 sec\n"
            "\n"
            " TASK     cpu time (sec)    elapsed wall-clock time (sec)\n"
            "   1           0.5                     1.5\n"
            "   2          12.2                    20.0\n"
            "   3           0.0                     0.0\n");
}

}  // namespace
}  // namespace zirp
