// Regions of the background table: connect against a breadth-first flood
// fill of the test's own, xset on exact planes, rmset on its thresholds.
#include "calibration/init_regions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

#include "support/child_process.hpp"

namespace zirp {
namespace {

// Labels before connect: the element number where `in` is true, else
// `other`.
std::vector<int32_t> own_numbers(const std::vector<bool>& in, int32_t other) {
  std::vector<int32_t> l(in.size());
  for (size_t i = 0; i < in.size(); ++i) l[i] = in[i] ? static_cast<int32_t>(i + 1) : other;
  return l;
}

// Root of every pixel by a 4-connected flood fill: the smallest element
// number of its region (0 outside).
std::vector<int32_t> flood_roots(const std::vector<bool>& in, int nx, int ny, int& regions) {
  std::vector<int32_t> root(in.size(), 0);
  regions = 0;
  for (size_t s = 0; s < in.size(); ++s) {
    if (!in[s] || root[s] != 0) continue;
    ++regions;
    std::vector<size_t> members;
    std::deque<size_t> todo{s};
    root[s] = -1;
    while (!todo.empty()) {
      const size_t p = todo.front();
      todo.pop_front();
      members.push_back(p);
      const int x = static_cast<int>(p % nx), y = static_cast<int>(p / nx);
      const int nb[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& q : nb) {
        if (q[0] < 0 || q[0] >= nx || q[1] < 0 || q[1] >= ny) continue;
        const size_t j = static_cast<size_t>(q[1]) * nx + q[0];
        if (in[j] && root[j] == 0) {
          root[j] = -1;
          todo.push_back(j);
        }
      }
    }
    const int32_t smallest = static_cast<int32_t>(*std::min_element(members.begin(), members.end()) + 1);
    for (size_t p : members) root[p] = smallest;
  }
  return root;
}

TEST(Connect, UShapeWhoseArmsMeetInTheLastRowIsOneRegion) {
  // 5 x 4: two arms in columns 1 and 5, joined by row 4.
  const int nx = 5, ny = 4;
  std::vector<bool> in(nx * ny, false);
  for (int y = 0; y < ny; ++y) in[y * nx] = in[y * nx + 4] = true;
  for (int x = 0; x < nx; ++x) in[3 * nx + x] = true;
  std::vector<int32_t> l = own_numbers(in, 0);
  const ConnectCounts c = connect(nx, ny, l);
  EXPECT_EQ(c.regions, 1);
  EXPECT_EQ(c.positives, 11);
  EXPECT_EQ(c.zeros, 9);
  for (size_t i = 0; i < l.size(); ++i) EXPECT_EQ(l[i], in[i] ? 1 : 0) << i;
}

TEST(Connect, NoPositiveLabelLeavesLabelsAsTheyAre) {
  std::vector<int32_t> l = {0, -3, 0, 0, -1, -3};
  const std::vector<int32_t> before = l;
  const ConnectCounts c = connect(3, 2, l);
  EXPECT_EQ(c.regions, 0);
  EXPECT_EQ(c.positives, 0);
  EXPECT_EQ(c.zeros, 3);
  EXPECT_EQ(l, before);
}

TEST(Connect, RandomMasksMatchAFloodFill) {
  std::mt19937 rng(17);
  for (double density : {0.3, 0.55, 0.7}) {
    for (auto [nx, ny] : {std::pair{1, 40}, std::pair{40, 1}, std::pair{37, 29}}) {
      std::bernoulli_distribution on(density);
      std::vector<bool> in(static_cast<size_t>(nx * ny));
      for (size_t i = 0; i < in.size(); ++i) in[i] = on(rng);
      std::vector<int32_t> l = own_numbers(in, -3);
      int regions = 0;
      const std::vector<int32_t> expected = flood_roots(in, nx, ny, regions);
      const ConnectCounts c = connect(nx, ny, l);
      EXPECT_EQ(c.regions, regions);
      for (size_t i = 0; i < l.size(); ++i) EXPECT_EQ(l[i], in[i] ? expected[i] : -3) << i;
    }
  }
}

TEST(ConnectDeathTest, ALabelPointingOutsideItsRegionBreaksTheCounts) {
  // Pixel 2 claims pixel 1 (label 0) as its tree: the root walks of pixels
  // 2 and 3 end on label 0, so the count of zeros changes.
  std::vector<int32_t> l = {0, 1, 3};
  const test::Child c = test::in_child([&] { connect(3, 1, l); });
  EXPECT_NE(c.status, 0);
  EXPECT_NE(c.out.find(" !!! ERROR #1 !!! IN \"CONNECT\""), std::string::npos) << c.out;
}

struct Image {
  int32_t nx, ny;
  std::vector<int32_t> labels;
  std::vector<float> values;
  Image(int32_t x, int32_t y) : nx(x), ny(y), labels(x * y, 0), values(x * y, 0.0f) {}
  size_t at(int x, int y) const { return static_cast<size_t>(y - 1) * nx + (x - 1); }
  void hole(int x, int y) {
    labels[at(x, y)] = static_cast<int32_t>(at(x, y) + 1);
    values[at(x, y)] = -1.0f;
  }
  // Labels of the holes become their roots.
  void group() { connect(nx, ny, labels); }
};

TEST(Xset, SingleHoleInThePlaneTenPlusXTakesItsPlaneValue) {
  Image im(9, 9);
  for (int y = 1; y <= 9; ++y)
    for (int x = 1; x <= 9; ++x) im.values[im.at(x, y)] = 10.0f + x;
  im.hole(5, 4);
  im.group();
  xset(4093, 2, 2, im.nx, im.ny, im.labels, im.values);
  EXPECT_FLOAT_EQ(im.values[im.at(5, 4)], 15.0f);
}

// Holes of several shapes in a sloped plane, some of them near the border
// so that their rectangles are cut: every hole pixel gets the plane, the
// rest keeps its value.
TEST(Xset, HolesOfEveryShapeTakeTheSurroundingPlane) {
  Image im(40, 30);
  auto plane = [](int x, int y) { return 3.5f + 0.25f * x - 0.125f * y; };
  for (int y = 1; y <= im.ny; ++y)
    for (int x = 1; x <= im.nx; ++x) im.values[im.at(x, y)] = plane(x, y);
  for (int x = 5; x <= 15; ++x) im.hole(x, 10);        // a line
  for (int y = 10; y <= 14; ++y) im.hole(5, y);        // joined to it: an L
  for (int y = 1; y <= 3; ++y)                         // a block at the top edge
    for (int x = 30; x <= 34; ++x) im.hole(x, y);
  im.hole(40, 30);                                     // the corner pixel
  const std::vector<float> before = im.values;
  im.group();
  xset(4093, 3, 2, im.nx, im.ny, im.labels, im.values);
  for (int y = 1; y <= im.ny; ++y)
    for (int x = 1; x <= im.nx; ++x) {
      const size_t i = im.at(x, y);
      const float expected = before[i] == -1.0f ? plane(x, y) : before[i];
      EXPECT_NEAR(im.values[i], expected, 2e-4f) << x << "," << y;
    }
}

TEST(Xset, UndeterminedPlanesAndRefusedArgumentsFillNothingOrMinusThree) {
  // Only the row of the hole holds background (the other rows are
  // excluded): D = 0, the hole gets -3.
  Image row(9, 9);
  std::fill(row.labels.begin(), row.labels.end(), -3);
  for (int x = 1; x <= 9; ++x) row.labels[row.at(x, 5)] = 0;
  row.hole(5, 5);
  row.group();
  xset(4093, 2, 2, row.nx, row.ny, row.labels, row.values);
  EXPECT_EQ(row.values[row.at(5, 5)], -3.0f);

  // Refused: N <= 2, NBX <= 0, 2 NBY >= NY; a hole pixel whose value is not
  // exactly -1 is left too.
  struct Case {
    int32_t N, nbx, nby;
  };
  for (const Case c : {Case{2, 2, 2}, Case{4093, 0, 2}, Case{4093, 2, 5}}) {
    Image im(9, 9);
    im.hole(5, 5);
    im.group();
    xset(c.N, c.nbx, c.nby, im.nx, im.ny, im.labels, im.values);
    EXPECT_EQ(im.values[im.at(5, 5)], -1.0f);
  }
  Image odd(9, 9);
  odd.hole(5, 5);
  odd.values[odd.at(5, 5)] = -2.0f;
  odd.group();
  xset(4093, 2, 2, odd.nx, odd.ny, odd.labels, odd.values);
  EXPECT_EQ(odd.values[odd.at(5, 5)], -2.0f);
}

TEST(Rmset, RegionsBelowTheTruncatedThresholdAreDropped) {
  // Regions laid out as rows of a 1000-wide image, one row each, so their
  // sizes are exact.
  struct Case {
    float fraction;
    std::vector<int32_t> sizes;
    std::vector<bool> dropped;
  };
  const Case cases[] = {
      {0.5f, {1000, 400}, {false, true}},
      {0.5f, {1000, 500}, {false, false}},  // only a count below 500 is dropped
      {0.5f, {1000, 499}, {false, true}},
      {0.9f, {1, 1}, {false, false}},       // 0.9 truncates to 0
      {2.0f, {1000, 400}, {true, true}},    // above the largest: everything goes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fraction);
    const int32_t nx = 1000, ny = static_cast<int32_t>(2 * c.sizes.size());
    std::vector<int32_t> labels(static_cast<size_t>(nx * ny), -3);
    std::vector<float> values(labels.size(), 7.0f);
    for (size_t r = 0; r < c.sizes.size(); ++r)
      for (int32_t x = 0; x < c.sizes[r]; ++x) {
        const size_t i = 2 * r * nx + x;
        labels[i] = static_cast<int32_t>(i + 1);
      }
    ASSERT_EQ(connect(nx, ny, labels).regions, static_cast<int32_t>(c.sizes.size()));
    rmset(c.fraction, 4093, nx, ny, labels, values);
    for (size_t r = 0; r < c.sizes.size(); ++r) {
      const float expected = c.dropped[r] ? -3.0f : 7.0f;
      for (int32_t x = 0; x < c.sizes[r]; ++x) ASSERT_EQ(values[2 * r * nx + x], expected) << r;
    }
    // Pixels outside every region keep their value.
    EXPECT_EQ(values[nx + 1], 7.0f);
  }
}

}  // namespace
}  // namespace zirp
