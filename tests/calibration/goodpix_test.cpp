// The trusted-pixel mask compared with a mask built pixel by pixel in
// double precision, each shape tested its own way: the ellipse by its
// equation, the quadrilateral by areas (a point is strictly inside a convex
// quadrilateral when the four triangles it makes with the edges are all
// non-degenerate and their areas add up to the quadrilateral's), the border
// and segments by explicit ranges.
#include "calibration/goodpix.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver/image_fixtures.hpp"
#include "image/cbf_writer.hpp"
#include "image/correction_tables.hpp"
#include "lib/file_units.hpp"
#include "support/scratch_dir.hpp"
#include "support/whole_files.hpp"

namespace zirp {
namespace {

using test::ScratchDir;

struct MaskSetup {
  std::array<float, 2> region{0.0f, 2.0f};
  int32_t nx = 100, ny = 90, nbx = 3, nby = 2;
  std::vector<std::array<float, 4>> ellipses, rectangles;
  std::vector<std::array<float, 8>> quads;
  std::vector<std::array<int32_t, 4>> segments;
  std::vector<int32_t> x_table, y_table;  // (MX + 1) x (MY + 1)

  int32_t width() const { return (nx - 2) / 4 + 1; }
  int32_t height() const { return (ny - 2) / 4 + 1; }
  void zero_tables() {
    x_table.assign(static_cast<size_t>(width() * height()), 0);
    y_table = x_table;
  }
  int32_t& x_entry(int32_t k, int32_t j) { return x_table[j * width() + k]; }
  int32_t& y_entry(int32_t k, int32_t j) { return y_table[j * width() + k]; }

  GoodpixInput input() const {
    GoodpixInput in;
    in.TRUSTED_REGION = region;
    in.NX = nx;
    in.NY = ny;
    in.NBX = nbx;
    in.NBY = nby;
    in.UNTRUSTED_ELLIPSE = ellipses;
    in.UNTRUSTED_RECTANGLE = rectangles;
    in.UNTRUSTED_QUADRILATERAL = quads;
    in.NSEG = static_cast<int32_t>(segments.size());
    in.SEGMENT = segments;
    return in;
  }
  void write_tables() const {
    ASSERT_EQ(fcb_write(0, kXCorrectionsFile, {}, x_table, width(), height()), kCbfWritten);
    ASSERT_EQ(fcb_write(0, kYCorrectionsFile, {}, y_table, width(), height()), kCbfWritten);
  }
};

double triangle_area(double ax, double ay, double bx, double by, double cx, double cy) {
  return 0.5 * ((bx - ax) * (cy - ay) - (cx - ax) * (by - ay));
}

bool inside_quadrilateral(const std::array<float, 8>& q, double x, double y) {
  double whole = 0.0, parts = 0.0;
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    const double a = triangle_area(x, y, q[2 * i], q[2 * i + 1], q[2 * j], q[2 * j + 1]);
    if (a == 0.0) return false;
    parts += std::abs(a);
    if (i >= 1 && i <= 2)
      whole += triangle_area(q[0], q[1], q[2 * i], q[2 * i + 1], q[2 * j], q[2 * j + 1]);
  }
  return std::abs(parts - std::abs(whole)) < 1e-9;
}

// rnd(e/10) of an entry: the nearest integer, halves away from zero.
int64_t whole_pixels(int32_t tenths) { return std::lround(tenths / 10.0); }

int8_t brute_force(const MaskSetup& m, int32_t x, int32_t y) {
  const int32_t node = ((y - 2) / 4) * m.width() + (x - 2) / 4;
  const int32_t ex = m.x_table[node], ey = m.y_table[node];
  bool trusted = ex <= 1000;
  trusted = trusted && x + whole_pixels(ex) >= 1 && x + whole_pixels(ex) <= m.nx &&
            y + whole_pixels(ey) >= 1 && y + whole_pixels(ey) <= m.ny;
  trusted = trusted && x > m.nbx && x < m.nx - m.nbx && y > m.nby && y < m.ny - m.nby;
  const double r = std::hypot((x - m.nx / 2.0) * 2.0 / m.nx, (y - m.ny / 2.0) * 2.0 / m.ny);
  trusted = trusted && r >= m.region[0] && r <= m.region[1];
  for (const auto& e : m.ellipses) {
    const double cx = (e[0] + e[1]) / 2.0, cy = (e[2] + e[3]) / 2.0;
    const double ax = (e[1] - e[0]) / 2.0, ay = (e[3] - e[2]) / 2.0;
    if (std::pow((x - cx) / ax, 2) + std::pow((y - cy) / ay, 2) <= 1.0) trusted = false;
  }
  for (const auto& b : m.rectangles)
    if (x > b[0] && x < b[1] && y > b[2] && y < b[3]) trusted = false;
  for (const auto& q : m.quads)
    if (inside_quadrilateral(q, x, y)) trusted = false;
  bool in_segment = false;
  for (const auto& s : m.segments)
    if (x >= s[0] && x <= s[1] && y >= s[2] && y <= s[3]) in_segment = true;
  return trusted && in_segment ? -1 : -3;
}

// The fixture must not hold a pixel so near an ellipse or the radius limits
// that single and double precision could disagree, besides exact hits.
void expect_no_near_ties(const MaskSetup& m) {
  for (int32_t y = 1; y <= m.ny; ++y)
    for (int32_t x = 1; x <= m.nx; ++x) {
      for (const auto& e : m.ellipses) {
        const double cx = (e[0] + e[1]) / 2.0, cy = (e[2] + e[3]) / 2.0;
        const double q = std::pow((x - cx) * 2.0 / (e[1] - e[0]), 2) +
                         std::pow((y - cy) * 2.0 / (e[3] - e[2]), 2);
        if (q != 1.0) {
          ASSERT_GT(std::abs(q - 1.0), 1e-5) << x << " " << y;
        }
      }
      const double r = std::hypot((x - m.nx / 2.0) * 2.0 / m.nx, (y - m.ny / 2.0) * 2.0 / m.ny);
      for (float limit : m.region)
        if (r != limit) {
          ASSERT_GT(std::abs(r - limit), 1e-5) << x << " " << y;
        }
    }
}

struct MaskResult {
  int64_t result;
  std::vector<int8_t> mask;
};

MaskResult build(const MaskSetup& m) {
  MaskResult r;
  r.mask.assign(static_cast<size_t>(m.nx * m.ny), 0);
  r.result = goodpix(m.input(), r.mask);
  return r;
}

void expect_brute_force_mask(const MaskSetup& m, const MaskResult& r) {
  int64_t trusted = 0;
  int mismatches = 0;
  for (int32_t y = 1; y <= m.ny; ++y)
    for (int32_t x = 1; x <= m.nx; ++x) {
      const int8_t want = brute_force(m, x, y);
      trusted += want == -1;
      if (r.mask[(y - 1) * m.nx + x - 1] != want && ++mismatches <= 10)
        ADD_FAILURE() << "pixel " << x << " " << y << ": " << int(r.mask[(y - 1) * m.nx + x - 1])
                      << " expected " << int(want);
    }
  EXPECT_EQ(mismatches, 0);
  if (r.result >= 0) {
    EXPECT_EQ(r.result, trusted);
  }
}

// Every kind of shape, quadrilaterals with either corner order, segments
// with a gap and an overlap, and table entries at the limits.
MaskSetup full_fixture() {
  MaskSetup m;
  m.region = {0.15f, 1.3f};
  m.ellipses = {{10, 26, 20, 28},             // semi-axes 8 and 4: exact boundary pixels
                {60.3f, 71.9f, 5.2f, 30.7f},  // a general one
                {80.0f, 80.1f, 50.0f, 50.1f}};
  m.rectangles = {{30, 40, 5, 15}, {70.5f, 90.5f, 60.5f, 64.5f}, {-5, 200, 44.2f, 45.9f}};
  m.quads = {{5, 40, 25, 35, 30, 60, 8, 55},           // counter-clockwise
             {60.5f, 40.25f, 62, 70, 85, 72, 90, 45},  // clockwise
             {40, 75, 48, 75, 48, 85, 40, 85}};        // edges through pixels
  m.segments = {{1, 48, 1, 90}, {53, 100, 1, 90}, {40, 60, 80, 90}};
  m.zero_tables();
  m.x_entry(0, 5) = -45;  // pixels 1..5 of rows 22..25: x + rnd(-4.5) = x - 5
  m.x_entry(0, 8) = -44;  // rows 34..37: x - 4
  m.x_entry(12, 12) = -536;  // pixels 50..53 of rows 50..53: x - 54
  m.x_entry(23, 3) = 57;  // pixels 94..97 of rows 14..17: x + 6
  m.y_entry(7, 21) = 35;  // pixels 30..33 of rows 86..89: y + 4
  m.y_entry(3, 0) = -25;  // pixels 14..17 of rows 1..5: y - 3
  return m;
}

TEST(Goodpix, EqualsTheBruteForceMask) {
  ScratchDir dir(true);
  const MaskSetup m = full_fixture();
  expect_no_near_ties(m);
  m.write_tables();
  const MaskResult r = build(m);
  EXPECT_GT(r.result, 1000);
  expect_brute_force_mask(m, r);

  // The cases the fixture is there for, by hand.
  const auto at = [&](int32_t x, int32_t y) { return r.mask[(y - 1) * m.nx + x - 1]; };
  EXPECT_EQ(at(5, 23), -3);  // 5 + rnd(-4.5) = 0
  EXPECT_EQ(at(5, 35), -1);  // 5 + rnd(-4.4) = 1
  EXPECT_EQ(at(4, 35), -3);
  EXPECT_EQ(at(3, 60), -3);  // border x <= NBX
  EXPECT_EQ(at(4, 60), -1);
  EXPECT_EQ(at(97, 60), -3);  // x >= NX - NBX
  EXPECT_EQ(at(96, 60), -1);
  EXPECT_EQ(at(53, 51), -3);  // 53 + rnd(-53.6) = -1
  EXPECT_EQ(at(54, 51), -1);
  EXPECT_EQ(at(95, 15), -3);  // 95 + 6 > NX
  EXPECT_EQ(at(94, 15), -1);
  EXPECT_EQ(at(31, 87), -3);  // 87 + 4 > NY
  EXPECT_EQ(at(31, 86), -1);
  EXPECT_EQ(at(15, 3), -3);  // 3 + rnd(-2.5) = 0
  EXPECT_EQ(at(15, 4), -1);
  EXPECT_EQ(at(18, 24), -3);  // the ellipse's centre
  EXPECT_EQ(at(26, 24), -3);  // on the ellipse
  EXPECT_EQ(at(27, 24), -1);
  EXPECT_EQ(at(30, 10), -1);  // on the rectangle's border
  EXPECT_EQ(at(31, 10), -3);
  EXPECT_EQ(at(44, 75), -1);  // on a quadrilateral's edge
  EXPECT_EQ(at(44, 76), -3);
  EXPECT_EQ(at(50, 85), -1);  // in the overlap of two segments, over the gap
  EXPECT_EQ(at(50, 60), -3);  // in the gap
}

// An X entry of 1000 (100 pixels) is usable, 1001 is not, with the same
// shift.
TEST(Goodpix, UnusableNodesAreAbove1000) {
  ScratchDir dir(true);
  MaskSetup m;
  m.nx = 120;
  m.ny = 12;
  m.nbx = m.nby = 0;
  m.segments = {{1, 120, 1, 12}};
  m.zero_tables();
  m.x_entry(1, 1) = 1000;  // pixels 6..9 of rows 6..9
  m.x_entry(2, 1) = 1001;  // pixels 10..13
  m.write_tables();
  const MaskResult r = build(m);
  expect_brute_force_mask(m, r);
  EXPECT_EQ(r.mask[(7 - 1) * 120 + 9 - 1], -1);
  EXPECT_EQ(r.mask[(7 - 1) * 120 + 10 - 1], -3);
  EXPECT_EQ(r.mask[(7 - 1) * 120 + 14 - 1], -1);
}

// r = 1 at the middle of each edge, sqrt(2) at the corners.
TEST(Goodpix, TrustedRegionKeepsTheEdgeMiddlesAndDropsTheCorners) {
  ScratchDir dir(true);
  MaskSetup m;
  m.region = {0.0f, 1.05f};
  m.nbx = m.nby = 0;
  m.nx = 64;
  m.ny = 48;
  m.segments = {{1, 64, 1, 48}};
  m.zero_tables();
  m.write_tables();
  expect_no_near_ties(m);
  const MaskResult r = build(m);
  expect_brute_force_mask(m, r);
  EXPECT_EQ(r.mask[(1 - 1) * 64 + 32 - 1], -1);  // (32, 1): r = 23/24
  EXPECT_EQ(r.mask[(24 - 1) * 64 + 1 - 1], -1);  // (1, 24): r = 31/32
  EXPECT_EQ(r.mask[(2 - 1) * 64 + 2 - 1], -3);   // near a corner
  EXPECT_EQ(r.mask[(47 - 1) * 64 + 63 - 1], -3);
}

// Without the tables the result is -2, without a free file unit -1; the
// mask is built all the same, with zero corrections.
TEST(Goodpix, ResultsWhenTheTablesAreNotRead) {
  ScratchDir dir(true);
  MaskSetup m = full_fixture();
  MaskSetup zero = m;
  zero.zero_tables();

  MaskResult r = build(m);  // no table files at all
  EXPECT_EQ(r.result, kGoodpixNoTables);
  expect_brute_force_mask(zero, r);

  m.write_tables();
  MaskSetup other = m;
  other.ny = m.ny + 4;  // one more node row
  other.zero_tables();
  ASSERT_EQ(fcb_write(0, kYCorrectionsFile, {}, other.y_table, other.width(), other.height()),
            kCbfWritten);
  EXPECT_EQ(build(m).result, kGoodpixNoTables);

  m.write_tables();
  std::vector<int> taken;
  for (int u = 1; u <= kMaxUnit; ++u)
    if (connect_unit(u, nullptr)) taken.push_back(u);
  r = build(m);
  for (int u : taken) disconnect_unit(u);
  EXPECT_EQ(r.result, kGoodpixNoFileUnit);
  expect_brute_force_mask(zero, r);
}

// A compressed table goes through INIT.tmp, which does not remain; a mask
// without any trusted pixel counts 0.
TEST(Goodpix, CompressedTablesAndNoTrustedPixel) {
  ScratchDir dir(true);
  MaskSetup m = full_fixture();
  m.write_tables();
  ASSERT_TRUE(test::gzip_file(std::string(kXCorrectionsFile)));
  const MaskResult r = build(m);
  expect_brute_force_mask(m, r);
  EXPECT_GT(r.result, 0);
  EXPECT_FALSE(dir.exists("INIT.tmp"));

  m.nbx = 50;
  EXPECT_EQ(build(m).result, 0);
}

}  // namespace
}  // namespace zirp
