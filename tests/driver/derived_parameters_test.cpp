// The parameters completed after the image set: the detector frame and the
// segments (completion, pixel ranges, overlaps), the polarization and the
// defaults, checked against hand-worked values and in the order of their
// tests.
#include "driver/derived_parameters.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "driver/keyword_table.hpp"

namespace zirp {
namespace {

using Lines = std::vector<std::string>;

// Expected when the axes of either the detector or a segment cannot be completed to a frame; both
// cases give the same line.
const std::string kBadSegments = "  !!! ERROR !!! INCORRECT SPECIFICATION OF DETECTOR SEGMENTS";
// Closes an overlap report as well: there it follows the line that names the two segments, while a
// range outside the detector gives this line alone.
const std::string kInvalidRange = "  !!! ERROR !!! INVALID SEGMENT PIXEL RANGE";

// A parameter set as a complete ZIRP.INP leaves it: 250 images of
// 200 x 100 pixels, the detector axes, the overload, the wavelength and
// the polarization pair given.
struct Given {
  // Tests change this set before run(), which completes it in place; a Given is therefore used for
  // one run only.
  InputParameters par = initial_parameters();
  KeywordMarks marks;
  Given() {
    par.NIMG = 250;
    par.NX = 200;
    par.NY = 100;
    par.QX = par.QY = 0.1f;
    par.OVERLOAD = 65000;
    par.X_RAY_WAVELENGTH = 1.0f;
    // Three numbers each for the X-axis, the Y-axis and the normal. The normal stays zero here
    // because derive_parameters() has to work it out from the other two.
    par.ED = {1, 0, 0, 0, 1, 0, 0, 0, 0};
    par.FRACTION_OF_POLARIZATION = 0.99f;
    par.POLARIZATION_PLANE_NORMAL = {0, 1, 0};
    // One use count per keyword, 0 meaning never given. The vector must have its full size before
    // mark() writes into it.
    marks.uses.assign(keyword_table().size(), 0);
    mark("FRACTION_OF_POLARIZATION=");
    mark("POLARIZATION_PLANE_NORMAL=");
  }
  // Passing 0 for uses takes a keyword back, so a test can pretend it was never given although its
  // value is still in par.
  void mark(const char* keyword, int32_t uses = 1) {
    marks.uses[static_cast<size_t>(keyword_index(keyword))] = uses;
  }
  // The range is first x, last x, first y, last y, counted from 1 with both ends included. The new
  // segment is the last one, so back() reaches it in each of the lists; the normal of its axes is
  // left zero for completion.
  void segment(std::array<int32_t, 4> range, Mat3 axes = {1, 0, 0, 0, 1, 0, 0, 0, 0}) {
    add_segment(par);
    par.SEGMENT.back() = range;
    par.EDS.back() = axes;
  }
  ParseStatus run() { return derive_parameters(par, marks); }
};

// Normalizing in single precision rounds, so elements are compared within 1e-6 and not exactly.
void expect_frame(const Mat3& got, const Mat3& want) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(got[i], want[i], 1e-6f) << "element " << i;
}

// X-axis and Y-axis in, the completed frame (X, Y, normal) worked by hand.
TEST(CompleteFrame, YKeepsItsDirectionAndXIsMadeOrthogonal) {
  const float s = 1.0f / std::sqrt(2.0f);
  struct Case {
    Vec3 x, y;
    Mat3 want;
  };
  // The normal is X cross Y after both are made unit vectors. In the second row Y = (0,2,0)
  // becomes (0,1,0); taking X's part of 0.5 along Y away from (3,0.5,0) leaves (3,0,0), hence
  // (1,0,0). In the last row Y becomes (0,s,s) and the normal (0,-s,s).
  const Case cases[] = {
      {{1, 0, 0}, {0, 1, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {{3, 0.5f, 0}, {0, 2, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},    // X tilted towards Y
      {{1, 1, 0}, {0, 1, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},       // 45 degrees
      {{0, 0, 1}, {0, 1, 0}, {0, 0, 1, 0, 1, 0, -1, 0, 0}},      // normal along -x
      {{-1, 0, 0}, {0, 0, 5}, {-1, 0, 0, 0, 0, 1, 0, 1, 0}},
      {{1, 0, 0}, {0, 1, 1}, {1, 0, 0, 0, s, s, 0, -s, s}},
  };
  for (const Case& c : cases) {
    // The third column starts as zero and is not set, so a correct normal can only come from
    // complete_frame().
    Mat3 f{};
    set_column(f, 0, c.x);
    set_column(f, 1, c.y);
    ASSERT_TRUE(complete_frame(f));
    expect_frame(f, c.want);
  }
  // No frame from a zero Y-axis, a zero X-axis or parallel axes.
  for (const auto& [x, y] : {std::pair<Vec3, Vec3>{{1, 0, 0}, {0, 0, 0}},
                             {{0, 0, 0}, {0, 1, 0}},
                             {{0, 2, 0}, {0, -1, 0}},
                             {{1, 0, 0}, {0.0001f, 0, 0}}}) {
    Mat3 f{};
    set_column(f, 0, x);
    set_column(f, 1, y);
    // A refused frame must come back unchanged, not half normalized, so the copy is compared
    // exactly.
    const Mat3 before = f;
    EXPECT_FALSE(complete_frame(f));
    EXPECT_EQ(f, before);
  }
}

TEST(DeriveParameters, SegmentsAndTheirPixelRanges) {
  struct Case {
    const char* what;
    std::function<void(Given&)> given;
    Lines error;
  };
  // Segments are numbered from 1 in the message, although the vectors holding them count from 0.
  const std::string overlap_1_2 =
      "  !!! Pixel address overlap for detector segments           1           2";
  // Two segments overlap only if both their x and their y ranges meet: {1,150,1,49} and
  // {100,200,50,100} share columns 100 to 150 but no row. As ends are included, one shared column
  // is enough. Ranges of all segments are tested before any pair: segments 1 and 2 of the
  // three-segment range case share columns 50 to 100, yet only the third's last row 101 is
  // reported.
  const Case cases[] = {
      {"side by side", [](Given& s) { s.segment({1, 100, 1, 100}); s.segment({101, 200, 1, 100}); }, {}},
      {"one above the other", [](Given& s) { s.segment({1, 200, 1, 50}); s.segment({1, 200, 51, 100}); }, {}},
      {"shared column 100", [](Given& s) { s.segment({1, 100, 1, 100}); s.segment({100, 200, 1, 100}); },
       {overlap_1_2, kInvalidRange}},
      {"overlap of 1 and 3",
       [](Given& s) {
         s.segment({1, 50, 1, 100});
         s.segment({51, 100, 1, 100});
         // Lies inside segment 1 (columns 40 to 45 of 1 to 50) and clear of segment 2, so the pair
         // 1 and 3 is the only one to report.
         s.segment({40, 45, 90, 91});
       },
       {"  !!! Pixel address overlap for detector segments           1           3", kInvalidRange}},
      {"x ranges overlap, y ranges do not", [](Given& s) { s.segment({1, 150, 1, 49}); s.segment({100, 200, 50, 100}); }, {}},
      {"last x beyond NX", [](Given& s) { s.segment({1, 201, 1, 100}); }, {kInvalidRange}},
      {"last y beyond NY", [](Given& s) { s.segment({1, 200, 1, 101}); }, {kInvalidRange}},
      {"first x 0", [](Given& s) { s.segment({0, 200, 1, 100}); }, {kInvalidRange}},
      {"last before first", [](Given& s) { s.segment({50, 49, 1, 100}); }, {kInvalidRange}},
      {"range checked before overlap",
       [](Given& s) { s.segment({1, 100, 1, 100}); s.segment({50, 100, 1, 100}); s.segment({1, 1, 1, 101}); },
       {kInvalidRange}},
      {"axes never given", [](Given& s) { s.segment({1, 200, 1, 100}, Mat3{}); }, {kBadSegments}},
      {"detector axes parallel", [](Given& s) { s.par.ED = {0, 1, 0, 0, 1, 0, 0, 0, 0}; }, {kBadSegments}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Given s;
    c.given(s);
    // Comparing all lines also covers success, where the list must be empty.
    EXPECT_EQ(s.run().lines, c.error);
  }
}

TEST(DeriveParameters, WholeDetectorSegmentAndCompletedFrames) {
  Given s;
  // Y = (0,0,3) becomes z; X = (2,0,0.5) loses its z part and becomes x; x cross z gives the
  // normal (0,-1,0).
  s.par.ED = {2, 0, 0.5f, 0, 0, 3, 0, 0, 0};  // X tilted towards Y = z
  ASSERT_TRUE(s.run().ok());
  expect_frame(s.par.ED, {1, 0, 0, 0, 0, 1, 0, -1, 0});
  // With no segment given, one is made that covers all 200 x 100 pixels. Its frame is the unit
  // matrix even though the detector itself is turned.
  EXPECT_EQ(s.par.NSEG, 1);
  EXPECT_EQ(s.par.SEGMENT, (std::vector<std::array<int32_t, 4>>{{1, 200, 1, 100}}));
  EXPECT_EQ(s.par.EDS, (std::vector<Mat3>{{1, 0, 0, 0, 1, 0, 0, 0, 1}}));
  EXPECT_EQ(s.par.ORGXS, std::vector<float>{0.0f});
  EXPECT_EQ(s.par.REFINE_SEGMENT, std::vector<std::string>{""});

  Given two;
  // X along y and Y along x give a normal along -z: the order of the axes decides its sign, and it
  // is not turned round.
  two.segment({1, 100, 1, 100}, {0, 1, 0, 2, 0, 0, 0, 0, 0});
  two.segment({101, 200, 1, 100});
  ASSERT_TRUE(two.run().ok());
  expect_frame(two.par.EDS[0], {0, 1, 0, 1, 0, 0, 0, 0, -1});
  expect_frame(two.par.EDS[1], {1, 0, 0, 0, 1, 0, 0, 0, 1});
}

TEST(DeriveParameters, Polarization) {
  struct Case {
    float fraction;
    Vec3 normal;
    float want_fraction;
    Vec3 want_normal;
  };
  // A fraction of 0.5 and a zero normal go together: a normal that is too short resets the
  // fraction, and a fraction close to 0.5 clears the normal. Otherwise only the normal's length
  // changes: (3,0,-4) has length 5 and becomes (0.6,0,-0.8). A fraction of 0 is kept.
  const Case cases[] = {
      {0.99f, {0, 0, 0}, 0.5f, {0, 0, 0}},       // no plane: unpolarized
      {0.99f, {0, 0.0001f, 0}, 0.5f, {0, 0, 0}},
      {0.50005f, {0, 1, 0}, 0.5f, {0, 0, 0}},    // within 0.0001 of 0.5
      {0.9f, {0, 2, 0}, 0.9f, {0, 1, 0}},
      {0.95f, {3, 0, -4}, 0.95f, {0.6f, 0, -0.8f}},
      {0.0f, {1, 1, 0}, 0.0f, {1 / std::sqrt(2.0f), 1 / std::sqrt(2.0f), 0}},
  };
  for (const Case& c : cases) {
    Given s;
    s.par.FRACTION_OF_POLARIZATION = c.fraction;
    s.par.POLARIZATION_PLANE_NORMAL = c.normal;
    ASSERT_TRUE(s.run().ok());
    EXPECT_FLOAT_EQ(s.par.FRACTION_OF_POLARIZATION, c.want_fraction) << c.fraction;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(s.par.POLARIZATION_PLANE_NORMAL[i], c.want_normal[i], 1e-6f);
  }
}

TEST(DeriveParameters, DefaultsFilledAfterReading) {
  struct Case {
    const char* what;
    std::function<void(Given&)> given;
    std::function<void(const InputParameters&)> check;
  };
  // The default background range is images 1 to 100, or up to the last image if there are fewer. A
  // range ending past the last image is replaced as a whole: {5,251} of 250 images becomes
  // {1,100}, not {5,250}.
  const Case cases[] = {
      {"background range left out, 250 images", [](Given&) {},
       [](const InputParameters& p) { EXPECT_EQ(p.BACKGROUND_RANGE, (std::array<int32_t, 2>{1, 100})); }},
      {"background range left out, 30 images", [](Given& s) { s.par.NIMG = 30; },
       [](const InputParameters& p) { EXPECT_EQ(p.BACKGROUND_RANGE, (std::array<int32_t, 2>{1, 30})); }},
      {"background range kept", [](Given& s) { s.par.BACKGROUND_RANGE = {5, 250}; },
       [](const InputParameters& p) { EXPECT_EQ(p.BACKGROUND_RANGE, (std::array<int32_t, 2>{5, 250})); }},
      {"background range past the last image", [](Given& s) { s.par.BACKGROUND_RANGE = {5, 251}; },
       [](const InputParameters& p) { EXPECT_EQ(p.BACKGROUND_RANGE, (std::array<int32_t, 2>{1, 100})); }},
      {"absorption from the wavelength",
       [](Given& s) { s.par.X_RAY_WAVELENGTH = 1.0f; },
       [](const InputParameters& p) {
         EXPECT_NEAR(p.SILICON, 3.9429f, 1e-3f);
         EXPECT_NEAR(p.AIR, 3.3883e-4f, 1e-7f);
       }},
      {"absorption 0 stays 0", [](Given& s) { s.par.AIR = 0.0f; s.par.SILICON = 0.0f; },
       [](const InputParameters& p) {
         // Zero counts as a given value here and must not be replaced by the one calculated from
         // the wavelength.
         EXPECT_EQ(p.AIR, 0.0f);
         EXPECT_EQ(p.SILICON, 0.0f);
       }},
      {"small values raised",
       [](Given& s) {
         s.par.NBX = 1;
         s.par.NBY = -4;
         s.par.MINPK = 0.5f;
         s.par.POWDER_CENTER_CORRECTION = {1, 2, 0};
       },
       [](const InputParameters& p) {
         // Values that are too small go to 3, yet a given 2 is kept, as the next case shows; so 3
         // is a replacement and not the lower limit.
         EXPECT_EQ(p.NBX, 3);
         EXPECT_EQ(p.NBY, 3);
         EXPECT_EQ(p.MINPK, 1.0f);
         EXPECT_EQ(p.POWDER_CENTER_CORRECTION, (std::array<float, 3>{1, 2, 0.001f}));
       }},
      {"given values kept",
       [](Given& s) {
         s.par.NBX = 2;
         s.par.MINPK = 1.0f;
         s.par.JOB = " ZODUVA";
         // Needed for the cell to survive: without a space group the six constants are set to
         // zero, as the case after this one checks.
         s.par.SPACE_GROUP_NUMBER = 19;
         s.par.UNIT_CELL_CONSTANTS = {50, 60, 70, 90, 90, 90};
         s.par.MAXIMUM_NUMBER_OF_JOBS = 4;
       },
       [](const InputParameters& p) {
         EXPECT_EQ(p.NBX, 2);
         EXPECT_EQ(p.MINPK, 1.0f);
         EXPECT_EQ(p.JOB, " ZODUVA");
         EXPECT_EQ(p.UNIT_CELL_CONSTANTS, (std::array<float, 6>{50, 60, 70, 90, 90, 90}));
         EXPECT_EQ(p.MAXIMUM_NUMBER_OF_JOBS, 4);
       }},
      {"every step, no cell without a space group",
       [](Given& s) { s.par.UNIT_CELL_CONSTANTS = {50, 60, 70, 90, 90, 90}; },
       [](const InputParameters& p) {
         EXPECT_EQ(p.JOB, " XYCORR FILTER INIT COLSPOT POWDER ZODUVA INTEGRATE CORRECT");
         EXPECT_EQ(p.UNIT_CELL_CONSTANTS, (std::array<float, 6>{}));
       }},
      {"waiting for images: one job, one processor",
       [](Given& s) {
         s.par.SECONDS = 30;
         s.par.MAXIMUM_NUMBER_OF_JOBS = 4;
         s.par.MAXIMUM_NUMBER_OF_PROCESSORS = 8;
       },
       [](const InputParameters& p) {
         EXPECT_EQ(p.MAXIMUM_NUMBER_OF_JOBS, 1);
         EXPECT_EQ(p.MAXIMUM_NUMBER_OF_PROCESSORS, 1);
       }},
      {"one segment refines nothing",
       [](Given& s) {
         s.par.DEFAULT_REFINE_SEGMENT = " POSITION";
         s.segment({1, 200, 1, 100});
       },
       [](const InputParameters& p) {
         // Both the default and the segment's own entry are cleared.
         EXPECT_EQ(p.DEFAULT_REFINE_SEGMENT, "");
         EXPECT_EQ(p.REFINE_SEGMENT, std::vector<std::string>{""});
       }},
      {"segments without their own words take the default",
       [](Given& s) {
         s.par.DEFAULT_REFINE_SEGMENT = " POSITION ORIENTATION";
         s.segment({1, 100, 1, 100});
         s.segment({101, 150, 1, 100});
         s.par.REFINE_SEGMENT[1] = " ORIENTATION";
         s.segment({151, 200, 1, 100});
         // An entry emptied on purpose stays empty and does not fall back to the default, so a
         // segment can be left out of the refinement.
         s.par.REFINE_SEGMENT[2] = "";
       },
       [](const InputParameters& p) {
         EXPECT_EQ(p.REFINE_SEGMENT,
                   (std::vector<std::string>{" POSITION ORIENTATION", " ORIENTATION", ""}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Given s;
    c.given(s);
    ParseStatus st = s.run();
    // The message is built only on failure, when there is a first line to show; check() is not
    // reached then.
    ASSERT_TRUE(st.ok()) << st.lines[0];
    c.check(s.par);
  }
}

// Each test in its place: a set with several faults reports the first.
TEST(DeriveParameters, ErrorsInTheirOrder) {
  const std::string overload = "  !!! ERROR !!! UNDEFINED VALUE OF PARAMETER \"OVERLOAD=\"";
  // Expected for a wavelength of 0 as well as for -1.
  const std::string wavelength = "  !!! ERROR !!! UNSPECIFIED VALUE for X-RAY_WAVELENGTH=";
  const std::string polarization = "  !!! ERROR !!! BAD OR UNDEFINED POLARIZATION PARAMETERS";
  struct Case {
    const char* what;
    std::function<void(Given&)> given;
    std::string error;
  };
  // The first four rows each combine two faults that are neighbours in the order, which together
  // fix it: overload, frame, pixel ranges, wavelength, polarization. In the last two the values in
  // par are still good, so the error comes from the use counts alone.
  const Case cases[] = {
      {"no overload, no frame", [](Given& s) { s.par.OVERLOAD = 0; s.par.ED = {}; }, overload},
      {"no frame, no wavelength", [](Given& s) { s.par.ED = {}; s.par.X_RAY_WAVELENGTH = -1; }, kBadSegments},
      {"bad range, no wavelength",
       [](Given& s) { s.segment({1, 300, 1, 100}); s.par.X_RAY_WAVELENGTH = -1; }, kInvalidRange},
      {"no wavelength, no polarization",
       [](Given& s) { s.par.X_RAY_WAVELENGTH = 0; s.mark("FRACTION_OF_POLARIZATION=", 0); }, wavelength},
      {"fraction never given", [](Given& s) { s.mark("FRACTION_OF_POLARIZATION=", 0); }, polarization},
      {"plane never given", [](Given& s) { s.mark("POLARIZATION_PLANE_NORMAL=", 0); }, polarization},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Given s;
    c.given(s);
    // Exactly one line is expected, so testing must end at the first fault.
    EXPECT_EQ(s.run().lines, Lines{c.error});
  }
}

}  // namespace
}  // namespace zirp
