// Centroid, summed strength and spread of a spot: one pixel, two pixels of
// strengths 1 : 3, the table node of columns 1 and 2, a geometric
// spread worked out for two pixels either side of a radial line, and no NaN
// when the spot lies on the beam or the beam is zero.
#include "spots/spot_centroid.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "spot_fixtures.hpp"

namespace zirp {
namespace {

constexpr int32_t kNX = 40, kNY = 30;

struct Spot {
  std::vector<int8_t> strength = std::vector<int8_t>(kNX * kNY, 0);
  std::vector<int32_t> pixels;
  void add(int32_t x, int32_t y, int s) {
    const int32_t i = (y - 1) * kNX + (x - 1);
    strength[static_cast<size_t>(i)] = static_cast<int8_t>(s);
    pixels.push_back(i);
  }
  SpotCentroid centroid(const CorrectionTables& t, std::array<float, 3> beam = {0, 0, 1},
                        float orgx = 20.0f, float orgy = 15.0f) const {
    SpotCentroidScratch scratch;
    return spotvar(kNX, t, pixels, strength, beam, test::flat_detector(orgx, orgy),
                   scratch);
  }
};

TEST(SpotCentroid, OnePixelSitsAtItsCorrectedPosition) {
  CorrectionTables t = CorrectionTables::zero(kNX, kNY);
  t.X[static_cast<size_t>(t.pixel_node(7, 9))] = 3;
  t.Y[static_cast<size_t>(t.pixel_node(7, 9))] = -12;
  Spot s;
  s.add(7, 9, 83);
  const SpotCentroid c = s.centroid(t);
  EXPECT_FLOAT_EQ(c.x, 7.3f);
  EXPECT_FLOAT_EQ(c.y, 7.8f);
  EXPECT_EQ(c.strength, 83.0f);
  EXPECT_EQ(c.spread1, 0.0f);
  EXPECT_EQ(c.spread2, 0.0f);
}

// Weights 1 : 3 side by side in x (a strength value stops at 127, so 25
// and 75 stand for 50 and 150).
TEST(SpotCentroid, StrengthWeightedMean) {
  Spot s;
  s.add(11, 6, 25);
  s.add(12, 6, 75);
  const SpotCentroid c = s.centroid(CorrectionTables::zero(kNX, kNY));
  EXPECT_FLOAT_EQ(c.x, 11.75f);
  EXPECT_FLOAT_EQ(c.y, 6.0f);
  EXPECT_EQ(c.strength, 100.0f);
}

// Columns 1 to 5 share node 0, 6 to 9 node 1.
TEST(SpotCentroid, ColumnsOneAndTwoUseNodeZero) {
  CorrectionTables t = CorrectionTables::zero(kNX, kNY);
  for (int32_t j = 0; j <= t.MY; ++j) {
    t.X[static_cast<size_t>(j * (t.MX + 1))] = 10;
    t.X[static_cast<size_t>(j * (t.MX + 1) + 1)] = 20;
  }
  const float shift[] = {1, 1, 1, 1, 1, 2, 2, 2, 2, 0};
  for (int32_t x = 1; x <= 10; ++x) {
    Spot s;
    s.add(x, 8, 60);
    EXPECT_FLOAT_EQ(s.centroid(t).x, static_cast<float>(x) + shift[x - 1]) << x;
  }
}

// Two equal pixels at (30, 15 -+ 1) on a detector whose origin is
// (20, 15): their mean direction s lies in the x-z plane, e1 = unit(s x b)
// is along -y, so spread 1 is (0.1 mm / |d|)^2 with |d| the length of
// either pixel's vector (1, +-0.1, 100), and spread 2 (along s x e1, in the
// x-z plane) is 0.
TEST(SpotCentroid, SpreadAcrossTheBeamOfTwoPixels) {
  Spot s;
  s.add(30, 14, 60);
  s.add(30, 16, 60);
  const SpotCentroid c = s.centroid(CorrectionTables::zero(kNX, kNY));
  const double d2 = 1.0 * 1.0 + 0.1 * 0.1 + 100.0 * 100.0;
  EXPECT_NEAR(c.spread1, 0.01 / d2, 1e-3 * 0.01 / d2);
  EXPECT_NEAR(c.spread2, 0.0, 1e-12);
  EXPECT_FLOAT_EQ(c.x, 30.0f);
  EXPECT_FLOAT_EQ(c.y, 15.0f);
}

TEST(SpotCentroid, NoNaNOnTheBeamOrWithoutABeam) {
  Spot s;
  s.add(20, 15, 60);  // the detector origin: straight along the beam
  for (const std::array<float, 3> beam : {std::array<float, 3>{0, 0, 1}, {0, 0, 0}}) {
    const SpotCentroid c = s.centroid(CorrectionTables::zero(kNX, kNY), beam);
    EXPECT_EQ(c.x, 20.0f);
    EXPECT_EQ(c.spread1, 0.0f);
    EXPECT_EQ(c.spread2, 0.0f);
  }
  // A zero-strength group has no centroid.
  Spot z;
  z.add(5, 5, 0);
  const SpotCentroid c = z.centroid(CorrectionTables::zero(kNX, kNY));
  EXPECT_EQ(c.x, -1.0f);
  EXPECT_EQ(c.y, -1.0f);
  EXPECT_FALSE(std::isnan(c.spread1) || std::isnan(c.spread2));
}

}  // namespace
}  // namespace zirp
