// The driver's preparations of the worker steps: the minimum good-pixel
// count, the pixel-to-laboratory matrices, the scan of SPOT.ZIRP, the
// corrected origin, the header of KPARM.ZIRP and the background range after
// FILTER.
#include "driver/step_preparations.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "lib/detector_geometry.hpp"
#include "scratch_folder.hpp"

namespace zirp {
namespace {

using test::ScratchFolder;

// The fraction is divided by the pixels of a box reaching NBX and NBY to either side, (2*3 + 1) *
// (2*3 + 1) = 49, then multiplied by the trusted pixels and cut to a whole number.
TEST(StepPreparations, MinimumGoodPixels) {
  // 0.5 / 49 = 0.0102040... of 1000 trusted pixels: 10.2 -> 10.
  EXPECT_EQ(minimum_good_pixels(0.5f, 3, 3, 1000), 10);
  EXPECT_EQ(minimum_good_pixels(0.5f, 3, 3, 0), 0);
  // With both half-widths 0 the box is a single pixel, so the whole count of 7 comes back.
  EXPECT_EQ(minimum_good_pixels(1.0f, 0, 0, 7), 7);
  // About 2e31 does not fit into 32 bits, and converting such a float to an integer is undefined
  // in C++, so the limit has to be applied before the conversion.
  EXPECT_EQ(minimum_good_pixels(1e30f, 3, 3, 1000), std::numeric_limits<int32_t>::max());
}

// Identity matrices and zero segment shifts leave the segment in the detector's own frame, which
// keeps expected values easy to work out by hand. QX and QY differ, so mixing up x and y shows.
InputParameters one_segment_detector() {
  InputParameters p;
  p.QX = 0.1f;
  p.QY = 0.2f;
  p.ORGX = 500.0f;
  p.ORGY = 600.0f;
  p.DETECTOR_DISTANCE = 100.0f;
  p.ED = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  p.NSEG = 1;
  p.SEGMENT = {{1, 1000, 1, 1000}};
  p.EDS = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  p.ORGXS = {0.0f};
  p.ORGYS = {0.0f};
  p.FS = {0.0f};
  return p;
}

TEST(StepPreparations, PixelToLabMatrices) {
  InputParameters p = one_segment_detector();
  std::vector<std::array<float, 9>> QEDSL;
  ASSERT_TRUE(pixel_to_lab_matrices(p, QEDSL));
  ASSERT_EQ(QEDSL.size(), 1u);
  // The only segment is neither turned nor shifted, so its matrix must equal that of the detector
  // as a whole, bit for bit.
  EXPECT_EQ(QEDSL[0], px2mm(p.QX, p.QY, {p.ORGX, p.ORGY, p.DETECTOR_DISTANCE, p.ED}));
  p.QX = 0.0f;
  EXPECT_FALSE(pixel_to_lab_matrices(p, QEDSL));
}

TEST(StepPreparations, ScanOfSpotList) {
  using S = SpotListScan::Status;
  struct Case {
    const char* what;
    const char* text;  // nullptr: no file
    S status;
    int32_t NIMG, total;
  };
  // After the directory line, an image has a name line, three counts and as many spot lines as the
  // third count says. Images without spots still count: the first case has 2 + 0 + 1 = 3 spots in
  // 3 images. Spot lines are passed over without being read as numbers, so "x" will do. A negative
  // count is taken as 0. The zeros in the failing cases are fillers that are not compared.
  const Case cases[] = {
      {"three blocks, one without spots",
       "img/\nimg_1.cbf\n 10 2 2\n 1 1. 1. 1.\n 1 2. 2. 2.\nimg_2.cbf\n 5 0 0\nimg_3.cbf\n 1 1 1\n x\n",
       S::Ok, 3, 3},
      {"counts spread over two lines", "img/\na\n 1\n 2 1\n spot\n", S::Ok, 1, 1},
      {"a negative count adds no spot", "img/\na\n 1 1 -4\nb\n 1 1 1\n s\n", S::Ok, 2, 1},
      {"line 1 only", "img/\n", S::NoSpots, 0, 0},
      {"leading blank on line 1", " img/\na\n 1 1 0\n", S::WrongDirectory, 0, 0},
      {"another directory", "other/\na\n 1 1 0\n", S::WrongDirectory, 0, 0},
      {"no file", nullptr, S::CannotRead, 0, 0},
      {"empty file", "", S::CannotRead, 0, 0},
      {"spot lines cut", "img/\na\n 1 1 3\n s\n s\n", S::CannotRead, 0, 0},
      {"counts missing", "img/\na\n", S::CannotRead, 0, 0},
      {"counts not numbers", "img/\na\n x y z\n", S::CannotRead, 0, 0},
  };
  for (const Case& c : cases) {
    // A new folder for each case, or the "no file" case would find the file of the case before it.
    ScratchFolder dir;
    if (c.text) dir.write("SPOT.ZIRP", c.text);
    const SpotListScan s = scan_spot_list("SPOT.ZIRP", 0, "img/");
    EXPECT_EQ(s.status, c.status) << c.what;
    if (s.status == S::Ok) {
      EXPECT_EQ(s.NIMG, c.NIMG) << c.what;
      EXPECT_EQ(s.total_spots, c.total) << c.what;
    }
  }
}

TEST(StepPreparations, CorrectedOriginAndRotation) {
  InputParameters p = one_segment_detector();
  p.INCIDENT_BEAM_DIRECTION = {0, 0, 1};
  // No correction: the origin as given, for any third value.
  p.POWDER_CENTER_CORRECTION = {0, 0, 5.0f};
  // A zero in both of the first two values must return the stored origin exactly, hence the
  // comparison without a tolerance.
  EXPECT_EQ(corrected_origin(p), (std::array<float, 2>{500.0f, 600.0f}));
  // This beam is neither of unit length nor along z, yet without a correction the origin must come
  // back the same, here within float rounding.
  p.INCIDENT_BEAM_DIRECTION = {0.1f, 0.0f, 2.0f};
  std::array<float, 2> o = corrected_origin(p);
  EXPECT_FLOAT_EQ(o[0], 500.0f);
  EXPECT_FLOAT_EQ(o[1], 600.0f);

  // Beam along z: u = (1, 1, 0), a = u x S = (1, -1, 0), b = S x a = (1, 1, 0);
  // S' = S + 0.01 (1 a/|a| + 2 b/|b|) = (0.03, 0.01, sqrt 2) / sqrt 2; the
  // beam point moves by F S'x / (QX S'z) and F S'y / (QY S'z).
  p.INCIDENT_BEAM_DIRECTION = {0, 0, 1};
  p.POWDER_CENTER_CORRECTION = {1.0f, 2.0f, 0.01f};
  o = corrected_origin(p);
  // The shift in x is 100 * 0.0212132 / 0.1 = 21.213, giving 521.213; in y it is 100 * 0.0070711 /
  // 0.2 = 3.536, giving 603.536.
  EXPECT_NEAR(o[0], 500.0 + 100.0 * 0.03 / std::sqrt(2.0) / 0.1, 1e-3);
  EXPECT_NEAR(o[1], 600.0 + 100.0 * 0.01 / std::sqrt(2.0) / 0.2, 1e-3);
  EXPECT_EQ(p.ORGX, 500.0f);  // the stored origin stays

  p.ROTATION_AXIS = {0.6f, 0.8f, 0.0f};
  p.OSCILLATION_RANGE = 0.5f;
  // The axis is scaled by the oscillation range. Halving is exact in binary floating point, which
  // is why exact equality works; another range could need a tolerance.
  EXPECT_EQ(rotation_vector(p), (std::array<float, 3>{0.3f, 0.4f, 0.0f}));
}

TEST(StepPreparations, HeaderOfKparm) {
  struct Case {
    const char* what;
    const char* text;  // nullptr: no file
    KparmStatus status;
    bool replaced_rotation;  // lines 3 and 4 read
  };
  const Case cases[] = {
      {"whole header, words after the directory",
       "   img_????.cbf written by the join\n 7 1 100 200 0.1 0.2\n 19\n 0.5 0 0 1\n",
       KparmStatus::Ok, true},
      {"ends after line 2", "img_????.cbf\n 7 1 100 200 0.1 0.2\n", KparmStatus::Ok, false},
      {"another directory", "img_???.cbf\n 7 1 100 200 0.1 0.2\n", KparmStatus::Inconsistent,
       false},
      {"blank line 1", "   \n 7 1 100 200 0.1 0.2\n", KparmStatus::Inconsistent, false},
      {"empty file", "", KparmStatus::Inconsistent, false},
      {"another segment count", "img_????.cbf\n 7 2 100 200 0.1 0.2\n",
       KparmStatus::Inconsistent, false},
      {"no pixels", "img_????.cbf\n 7 1 0 200 0.1 0.2\n", KparmStatus::Inconsistent, false},
      {"not numbers", "img_????.cbf\n 7 1 many 200 0.1 0.2\n", KparmStatus::CannotRead, false},
      {"no file", nullptr, KparmStatus::CannotRead, false},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    if (c.text) dir.write("KPARM.ZIRP", c.text);
    InputParameters p;
    p.IMAGE_DIRECTORY = "img_????.cbf";
    p.NIMG = 50;
    p.NSEG = 1;
    p.NX = 10;
    p.NY = 20;
    p.QX = 1.0f;
    p.QY = 2.0f;
    p.SPACE_GROUP_NUMBER = 1;
    p.OSCILLATION_RANGE = 0.0f;
    p.ROTATION_AXIS = {1, 0, 0};
    const KparmStatus st = read_kparm_header("KPARM.ZIRP", 0, p);
    EXPECT_EQ(st, c.status) << c.what;
    const bool ok = st == KparmStatus::Ok;
    EXPECT_EQ(std::tie(p.NIMG, p.NX, p.NY, p.QX, p.QY),
              ok ? std::make_tuple(7, 100, 200, 0.1f, 0.2f) : std::make_tuple(50, 10, 20, 1.0f, 2.0f))
        << c.what;
    EXPECT_EQ(p.NSEG, 1);
    EXPECT_EQ(std::tie(p.SPACE_GROUP_NUMBER, p.OSCILLATION_RANGE, p.ROTATION_AXIS),
              c.replaced_rotation ? std::make_tuple(19, 0.5f, std::array<float, 3>{0, 0, 1})
                                  : std::make_tuple(1, 0.0f, std::array<float, 3>{1, 0, 0}))
        << c.what;
  }
}

TEST(StepPreparations, BackgroundRangeAfterFilter) {
  struct Case {
    int32_t NIMG;
    std::array<int32_t, 2> before, after;
  };
  // The end is cut to NIMG, as in {1, 100} with 12 images. A range that starts below 1, starts
  // after the last image or runs backwards is replaced by image 1 up to the smaller of 100 and
  // NIMG. Without images this gives {1, 0}, an empty range.
  const Case cases[] = {
      {250, {0, 0}, {1, 100}},  {30, {5, 20}, {5, 20}}, {12, {1, 100}, {1, 12}},
      {12, {13, 20}, {1, 12}},  {0, {1, 100}, {1, 0}},  {150, {20, 10}, {1, 100}},
  };
  for (const Case& c : cases) {
    InputParameters p;
    p.NIMG = c.NIMG;
    p.BACKGROUND_RANGE = c.before;
    clamp_background_range(p);
    EXPECT_EQ(p.BACKGROUND_RANGE, c.after) << c.NIMG << " " << c.before[0] << " " << c.before[1];
  }
}

}  // namespace
}  // namespace zirp
