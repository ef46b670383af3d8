// Spatial correction tables as their readers see them: the node grid of a
// pixel and of a real position, whole-pixel rounding of an entry, and the
// read of both files with the size check.
#include "image/correction_tables.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "driver/image_fixtures.hpp"
#include "image/cbf_writer.hpp"
#include "image_test_files.hpp"
#include "support/whole_files.hpp"

namespace zirp {
namespace {

using test::ScratchDir;

// Node of pixel x along a side, written out from the grid's definition:
// pixels 1..5 on node 0, then four pixels per node.
TEST(CorrectionTables, NodeGridOfSmallDetectors) {
  struct Case {
    int32_t n;
    int32_t last;
    std::vector<int32_t> node_of_pixel;  // pixels 1..n
  };
  const Case cases[] = {
      {1, 0, {0}},
      {2, 0, {0, 0}},
      {5, 0, {0, 0, 0, 0, 0}},
      {6, 1, {0, 0, 0, 0, 0, 1}},
      {10, 2, {0, 0, 0, 0, 0, 1, 1, 1, 1, 2}},
      {13, 2, {0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(last_node(c.n), c.last);
    // A c.n x c.n detector: the node index walks x fastest.
    CorrectionTables t = CorrectionTables::zero(c.n, c.n);
    ASSERT_EQ(t.X.size(), static_cast<size_t>((c.last + 1) * (c.last + 1)));
    for (int32_t x = 1; x <= c.n; ++x) {
      EXPECT_EQ(t.pixel_node(x, 1), c.node_of_pixel[x - 1]) << x;
      EXPECT_EQ(t.pixel_node(1, x), c.node_of_pixel[x - 1] * (c.last + 1)) << x;
    }
  }
}

// A real position takes the nearest pixel (halves away from zero) and the
// node of that pixel; off the detector, the edge node.
TEST(CorrectionTables, NodeOfARealPosition) {
  const CorrectionTables t = CorrectionTables::zero(10, 14);  // 3 x 4 nodes
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x, y;
    int32_t k, j;
  };
  const Case cases[] = {
      {5.49, 1.0, 0, 0},  {5.5, 1.0, 1, 0},    // pixel 5 or 6
      {9.49, 9.5, 1, 2},  {9.5, 9.49, 2, 1},   // pixel 10 starts node 2
      {13.0, 13.0, 2, 2}, {14.0, 18.0, 2, 3},  // pixel 14 and row 18 lie past the grid
      {-2.5, -2.5, 0, 0}, {-1e30, 1e30, 0, 3}, {1e30, -1e30, 2, 0},
      {inf, -inf, 2, 0},  {nan, nan, 0, 0},    {2.5e9, 7.0, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.x) + " " + ::testing::PrintToString(c.y));
    EXPECT_EQ(t.position_node(c.x, c.y), c.j * 3 + c.k);
  }
  // A whole-pixel position gives the pixel's own node.
  for (int32_t y = 1; y <= 14; ++y)
    for (int32_t x = 1; x <= 10; ++x) EXPECT_EQ(t.position_node(x, y), t.pixel_node(x, y));
}

TEST(CorrectionTables, EntriesRoundToWholePixelsHalvesAwayFromZero) {
  const int32_t tenths[] = {0, 4, 5, -4, -5, -44, -45, 44, 45, 1000, 1001, INT_MAX, INT_MIN};
  const int32_t pixels[] = {0, 0, 1, 0, -1, -4, -5, 4, 5, 100, 100, 214748365, -214748365};
  for (size_t i = 0; i < std::size(tenths); ++i)
    EXPECT_EQ(rounded_pixels(tenths[i]), pixels[i]) << tenths[i];
}

class CorrectionTableFiles : public ::testing::Test {
 protected:
  ScratchDir dir{true};

  static std::vector<int32_t> ramp(int32_t w, int32_t h, int32_t start) {
    std::vector<int32_t> v(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (size_t i = 0; i < v.size(); ++i) v[i] = start + static_cast<int32_t>(i) * 7 - 40;
    return v;
  }
  static void write(std::string_view name, const std::vector<int32_t>& v, int32_t w, int32_t h) {
    ASSERT_EQ(fcb_write(0, name, {}, v, w, h), kCbfWritten);
  }
};

// A 10 x 14 detector has 3 x 4 nodes.
TEST_F(CorrectionTableFiles, BothTablesReadBack) {
  const std::vector<int32_t> x = ramp(3, 4, 1), y = ramp(3, 4, -1000);
  write(kXCorrectionsFile, x, 3, 4);
  write(kYCorrectionsFile, y, 3, 4);
  CorrectionTables t;
  EXPECT_EQ(read_correction_tables(0, "INIT.tmp", 10, 14, t), kTablesRead);
  EXPECT_EQ(t.MX, 2);
  EXPECT_EQ(t.MY, 3);
  EXPECT_EQ(t.X, x);
  EXPECT_EQ(t.Y, y);
  // The entry of pixel (10, 14) is the last one of each table.
  EXPECT_EQ(t.X[t.pixel_node(10, 14)], x.back());
}

TEST_F(CorrectionTableFiles, CompressedTableGoesThroughTheCallersScratchFile) {
  const std::vector<int32_t> x = ramp(3, 4, 5), y = ramp(3, 4, 9);
  write(kXCorrectionsFile, x, 3, 4);
  write(kYCorrectionsFile, y, 3, 4);
  ASSERT_TRUE(test::gzip_file(std::string(kXCorrectionsFile)));
  CorrectionTables t;
  EXPECT_EQ(read_correction_tables(0, "my_scratch.tmp", 10, 14, t), kTablesRead);
  EXPECT_EQ(t.X, x);
  EXPECT_EQ(t.Y, y);
  EXPECT_TRUE(dir.exists("my_scratch.tmp"));  // the caller's to remove
}

// Every failure leaves both tables zero: a missing file, a file that is no
// CBF, or a table of another grid (larger, smaller, one side only).
TEST_F(CorrectionTableFiles, AnyTableNotOfTheGridIsRejected) {
  struct Case {
    const char* what;
    int32_t xw, xh, yw, yh;  // 0: file not written
    bool garbage_y = false;
  };
  const Case cases[] = {
      {"no X table", 0, 0, 3, 4},      {"no Y table", 3, 4, 0, 0},   {"X larger", 4, 4, 3, 4},
      {"X smaller", 3, 3, 3, 4},       {"Y other grid", 3, 4, 4, 3}, {"Y of one node", 3, 4, 1, 1},
      {"Y not CBF", 3, 4, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(std::string(kXCorrectionsFile));
    std::filesystem::remove(std::string(kYCorrectionsFile));
    if (c.xw > 0) write(kXCorrectionsFile, ramp(c.xw, c.xh, 3), c.xw, c.xh);
    if (c.yw > 0) write(kYCorrectionsFile, ramp(c.yw, c.yh, 3), c.yw, c.yh);
    if (c.garbage_y) dir.write(std::string(kYCorrectionsFile), "not an image\n");
    CorrectionTables t;
    EXPECT_EQ(read_correction_tables(0, "INIT.tmp", 10, 14, t), kTablesUnreadable);
    EXPECT_EQ(t.X, std::vector<int32_t>(12, 0));
    EXPECT_EQ(t.Y, std::vector<int32_t>(12, 0));
  }
  CorrectionTables t;
  EXPECT_EQ(read_correction_tables(0, "INIT.tmp", 0, 14, t), kTablesUnreadable);
  EXPECT_TRUE(t.X.empty());
}

}  // namespace
}  // namespace zirp
