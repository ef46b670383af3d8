// Mosaicity model: the log-likelihood against the density written out
// directly, and the ridge search against a brute-force search of the whole
// grid on observations drawn from the model with known parameters.
#include "lib/mosaicity.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zirp {
namespace {

// The density's denominator, 1 + exp(10 (d - 1)) + exp(-10 (d + 1)).
double denominator(double d) {
  return 1.0 + std::exp(10.0 * (d - 1.0)) + std::exp(-10.0 * (d + 1.0));
}

// Grid values, as the search forms them in single precision.
float row_p1(int i) { return 1.0f / (10.0f * float(i)); }
float column_p2(int j) { return float(j) * 0.01f / 57.29578f; }

// Observations with widths p1 + p2 s drawn from the model's density.
std::vector<MosaicObservation> draw(double p1, double p2, int n, uint64_t seed) {
  uint64_t state = seed;
  auto uniform = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return double(state >> 11) * 0x1.0p-53;
  };
  std::vector<MosaicObservation> obs;
  while (int(obs.size()) < n) {
    const double s = 0.05 + 0.55 * uniform();
    const double d = -2.0 + 4.0 * uniform();
    if (uniform() > 1.0 / denominator(d)) continue;
    obs.push_back({float(s), float(2.0 * (p1 + p2 * s) * d)});
  }
  return obs;
}

struct GridPoint {
  int i = 0, j = 0;
};

// The best point of rows 1..1000 and columns 0..500: the largest value;
// among equal values the smallest column, within it the largest row.
GridPoint brute_force(const std::vector<MosaicObservation>& obs) {
  GridPoint best;
  double value = -HUGE_VAL;
  for (int j = 0; j <= 500; ++j)
    for (int i = 1; i <= 1000; ++i) {
      const double l = mosyl(obs, row_p1(i), column_p2(j));
      if (l > value || (l == value && j == best.j)) {
        value = l;
        best = {i, j};
      }
    }
  return best;
}

TEST(Mosaicity, LogLikelihoodIsTheModelDensity) {
  const std::vector<MosaicObservation> obs = {
      {0.1f, 0.001f}, {0.3f, -0.004f}, {0.5f, 0.009f}, {0.25f, -0.0125f}, {0.45f, 0.0002f}};
  for (const auto& [p1, p2] :
       std::vector<std::array<double, 2>>{{0.002, 0.005}, {0.004, 0.0}, {0.0005, 0.02}}) {
    double want = 0.0;
    for (const MosaicObservation& o : obs) {
      const double w = p1 + p2 * double(o[0]);
      want -= std::log(w * denominator(double(o[1]) / (2.0 * w)));
    }
    EXPECT_NEAR(mosyl(obs, p1, p2), want, 1e-12 * std::abs(want)) << p1 << " " << p2;
  }
  EXPECT_EQ(mosyl({}, 0.002, 0.005), 0.0);

  // Far outside the width: -(10 (|d| - 1) + ln w), no overflow.
  for (const float e : {1.0f, -1.0f, 1e6f}) {
    const double w = 0.001 + 0.002 * 0.5;
    const double d = double(e) / (2.0 * w);
    const std::vector<MosaicObservation> far = {{0.5f, e}};
    const double l = mosyl(far, 0.001, 0.002);
    EXPECT_TRUE(std::isfinite(l));
    EXPECT_NEAR(l, -(10.0 * (std::abs(d) - 1.0) + std::log(w)), 1e-12 * std::abs(l)) << e;
  }
}

TEST(Mosaicity, NoObservations) {
  // Every value is 0: the first column's scan accepts equal values down to
  // row 1000, and equal values of later columns do not replace it.
  const std::array<float, 2> pair = mosy({});
  EXPECT_EQ(pair[0], row_p1(1000));
  EXPECT_EQ(pair[0], 1.0f / 10000.0f);
  EXPECT_EQ(pair[1], 0.0f);
}

TEST(Mosaicity, RidgeSearchFindsTheBestGridPoint) {
  struct Truth {
    double p1, p2;
  };
  // p2 in radians: 0.3 and 1.5 degrees.
  for (const Truth& t : {Truth{0.004, 0.3 / 57.29578}, Truth{0.0012, 1.5 / 57.29578}}) {
    const std::vector<MosaicObservation> obs = draw(t.p1, t.p2, 30, 17);
    const GridPoint g = brute_force(obs);
    const std::array<float, 2> pair = mosy(obs);
    EXPECT_EQ(pair[0], row_p1(g.i)) << "row " << g.i;
    EXPECT_EQ(pair[1], column_p2(g.j)) << "column " << g.j;
    // p1 and p2 trade against each other; the width in the middle of the
    // resolution range is what the observations fix.
    const double mid = 0.325;
    EXPECT_NEAR(pair[0] + pair[1] * mid, t.p1 + t.p2 * mid, 0.25 * (t.p1 + t.p2 * mid));
  }
}

// A spread wider than the first row: the search climbs to rows below 5 and
// the next column must still start at row 1 or later, where the width is
// positive (no division by zero, no logarithm of a negative width).
TEST(Mosaicity, WideSpreadStaysOnTheGrid) {
  const std::vector<MosaicObservation> obs = draw(0.04, 0.3 / 57.29578, 30, 5);
  std::feclearexcept(FE_ALL_EXCEPT);
  const std::array<float, 2> pair = mosy(obs);
  EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO | FE_INVALID));
  EXPECT_TRUE(std::isfinite(pair[0]) && std::isfinite(pair[1]));
  EXPECT_GT(pair[0], 0.02f);
  EXPECT_LE(pair[0], 0.1f);
  EXPECT_GE(pair[1], 0.0f);
  int row = 0, column = -1;
  for (int i = 1; i <= 4; ++i)
    if (pair[0] == row_p1(i)) row = i;
  for (int j = 0; j <= 500; ++j)
    if (pair[1] == column_p2(j)) column = j;
  ASSERT_GT(row, 0) << pair[0];
  ASSERT_GE(column, 0) << pair[1];
  // The best row of its column.
  const double value = mosyl(obs, pair[0], pair[1]);
  for (int i = 1; i <= 1000; ++i) EXPECT_LE(mosyl(obs, row_p1(i), pair[1]), value) << i;
}

}  // namespace
}  // namespace zirp
