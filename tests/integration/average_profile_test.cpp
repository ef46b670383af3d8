// Reflection profiles of planted spots (spot_fixture.hpp): centroids
// against the planted position, the rule of the correction tables, the
// background plane, the widths and correlation of the average against the
// planted ones; the edge rules of the average; golden integer maps.
#include "integration/average_profile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "integration/profile_print.hpp"
#include "integration/reflection_geometry.hpp"
#include "lib/fatal.hpp"
#include "lib/test_support.hpp"
#include "planted_reflection.hpp"

namespace zirp {
namespace {

using test::constant_tables;
using test::Detector;
using test::Planted;
using test::Spot;

TEST(Pix2ewald, CentroidOfAPlantedSpotFollowsTheCorrectionTables) {
  const Detector d;
  const CorrectionTables zero = CorrectionTables::zero(d.nx, d.ny);
  const CorrectionTables shifted = constant_tables(d, 13, -6);
  struct Case {
    Spot spot;
    double bx, by;  // background slope, photons per pixel
  };
  const Case cases[] = {{{80.3, 70.6, 5000, 0.1, 0.08, 0.3}, 0, 0},
                        {{41.8, 99.2, 3000, 0.12, 0.1, -0.4}, 0.9, -0.6}};
  for (const Case& c : cases) {
    const Planted pl(c.spot, 20.0, c.bx, c.by);
    std::vector<float> slot;
    const ReflectionProfile p = pl.profile(zero, 0.85f, 4, slot);
    EXPECT_NEAR(p.xobs, c.spot.x, 0.1);
    EXPECT_NEAR(p.yobs, c.spot.y, 0.1);
    int32_t nback = 0, maxc = 0;
    for (const HklRecord& r : pl.records) {
      const size_t i = (r[3] - 1) + size_t(d.nx) * (r[4] - 1);
      nback += pl.cls[i] == 0;
      maxc = std::max(maxc, pl.image[i]);
    }
    EXPECT_EQ(p.nback, nback);
    EXPECT_EQ(p.maxc, maxc);
    EXPECT_GT(p.nsigpix, 10);
    // The background plane is gone: the grid's border points hold nothing.
    const int32_t n = 4, m = 9;
    float peak = 0, border = 0;
    for (int32_t j = -n; j <= n; ++j)
      for (int32_t i = -n; i <= n; ++i) {
        const float v = slot[(i + n) + m * (j + n)];
        peak = std::max(peak, v);
        if (std::abs(i) == n || std::abs(j) == n) border = std::max(border, std::abs(v));
      }
    EXPECT_LT(border, 0.01f * peak);
    EXPECT_EQ(slot[m * m + 40], 1.0f);  // mask of the centre point

    // A constant correction moves the centroid by the table's entries.
    const ReflectionProfile q = pl.profile(shifted, 0.85f, 4, slot);
    EXPECT_NEAR(q.xobs - p.xobs, 1.3, 1e-4);
    EXPECT_NEAR(q.yobs - p.yobs, -0.6, 1e-4);
  }
}

TEST(Pix2ewald, TooFewBackgroundPixelsGiveAnEmptyProfile) {
  Planted pl({80.3, 70.6, 5000, 0.1, 0.08, 0.0}, 20.0);
  std::fill(pl.cls.begin(), pl.cls.end(), 2);
  for (int k = 0; k < 5; ++k)
    pl.cls[(pl.records[k][3] - 1) + size_t(pl.d.nx) * (pl.records[k][4] - 1)] = 0;
  std::vector<float> slot;
  const ReflectionProfile p = pl.profile(CorrectionTables::zero(pl.d.nx, pl.d.ny), 0.85f, 4, slot);
  EXPECT_EQ(p.nback, 5);
  EXPECT_EQ(p.nsigpix, 0);
  EXPECT_EQ(p.maxc, 0);
  EXPECT_EQ(slot, std::vector<float>(slot.size(), 0.0f));
}

TEST(Addprof, AverageOfPlantedSpotsRecoversWidthsAndCorrelation) {
  // Grid step 0.1 degree, at most half of every planted width (pixels are
  // 0.082 degree); the grid spans 4 sigma of the widest spot.
  const int32_t n = 12, m = 2 * n + 1, ng = m * m;
  const float prange = 0.1f * (n + 0.5f);
  const CorrectionTables zero = CorrectionTables::zero(160, 150);
  struct Shape {
    double w1, w2, rho;
  };
  for (const Shape& sh : {Shape{0.24, 0.2, 0.0}, Shape{0.2, 0.28, 0.5}, Shape{0.3, 0.2, -0.35}}) {
    std::vector<float> slots;
    const double at[][2] = {{60.2, 55.7}, {100.6, 80.1}, {75.5, 110.4}, {120.3, 40.8}};
    for (const auto& p : at) {
      const Planted pl({p[0], p[1], 40000, sh.w1, sh.w2, sh.rho}, 10.0, 0, 0, 17);
      std::vector<float> slot;
      pl.profile(zero, prange, n, slot);
      slots.insert(slots.end(), slot.begin(), slot.end());
    }
    std::vector<float> avg(2 * ng);
    const ProfileAverage a = addprof(prange, n, ng, 4, slots, 0.002f, avg);
    SCOPED_TRACE(sh.rho);
    EXPECT_EQ(a.nprof, 4);
    EXPECT_NEAR(a.w[0] / sh.w1, 1.0, 0.05);
    EXPECT_NEAR(a.w[1] / sh.w2, 1.0, 0.05);
    EXPECT_NEAR(a.w[2], sh.rho, 0.05);
    double sum = 0;
    int32_t region = 0;
    for (int32_t k = 0; k < ng; ++k) {
      sum += avg[ng + k];
      region += avg[ng + k] != 0.0f;
    }
    EXPECT_NEAR(sum, 1.0, 1e-5);  // normalised over its signal region
    EXPECT_EQ(region, a.ncut);
  }
}

TEST(Addprof, CoverageRuleEmptyProfilesAndGridSize) {
  // n = 1: 9 points. Every slot holds the same shape at its own scale; the
  // corner (-1, -1) is seen (mask 1, value set) by the first slot only.
  const int32_t n = 1, ng = 9;
  const float shape[9] = {0.1f, 0.5f, 0.1f, 0.5f, 1.0f, 0.5f, 0.1f, 0.5f, 0.1f};
  auto slots_of = [&](int nr) {
    std::vector<float> s(nr * 2 * ng, 0.0f);
    for (int r = 0; r < nr; ++r)
      for (int k = 0; k < ng; ++k) {
        const bool seen = k != 0 || r == 0;
        s[r * 2 * ng + k] = seen ? (r + 1) * shape[k] : 0.0f;
        s[r * 2 * ng + ng + k] = seen ? 1.0f : 0.0f;
      }
    return s;
  };
  std::vector<float> avg(2 * ng);
  // Seen by 1 of 5 (not above 20 %): outside the usable grid.
  const ProfileAverage a = addprof(1.0f, n, ng, 5, slots_of(5), 0.05f, avg);
  EXPECT_EQ(a.nprof, 5);
  EXPECT_EQ(avg[0], 0.0f);
  EXPECT_EQ(avg[ng + 0], 0.0f);
  EXPECT_EQ(a.ncut, 8);
  EXPECT_NEAR(avg[4], 1.0f / 3.3f, 1e-6);
  // Seen by 1 of 3 (above 20 %): usable, and the shape normalised to sum 1.
  const ProfileAverage b = addprof(1.0f, n, ng, 3, slots_of(3), 0.05f, avg);
  EXPECT_EQ(b.ncut, 9);
  EXPECT_NEAR(avg[0], 0.1f / 3.4f, 1e-6);
  EXPECT_NEAR(avg[4], 1.0f / 3.4f, 1e-6);
  EXPECT_NEAR(b.w[0], std::sqrt(1.4 / 3.4) / 1.5, 1e-6);  // sqrt(sum i^2 p) steps of 1/1.5 degree
  EXPECT_NEAR(b.w[2], 0.0, 1e-6);

  // All-zero profiles: nothing used, zero widths and an all-zero average.
  std::vector<float> zeros(2 * 2 * ng, 0.0f);
  avg.assign(2 * ng, 5.0f);
  const ProfileAverage z = addprof(1.0f, n, ng, 2, zeros, 0.05f, avg);
  EXPECT_EQ(z.nprof, 0);
  EXPECT_EQ(z.w, (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(avg, std::vector<float>(2 * ng, 0.0f));
}

TEST(ProfileDeathTest, GridSizeAndRangeAreChecked) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<float> slots(2 * 10, 1.0f), avg(2 * 10);
  EXPECT_EXIT((test::stdout_to_stderr(), addprof(1.0f, 1, 10, 1, slots, 0.05f, avg)),
              testing::ExitedWithCode(kFatalStatus), "^  !!! ERROR !!! ASSERTION in \"ADDPROF\"\n");
  const Planted pl({80.3, 70.6, 5000, 0.1, 0.08, 0.0}, 20.0);
  const CorrectionTables zero = CorrectionTables::zero(pl.d.nx, pl.d.ny);
  std::vector<float> slot;
  for (auto [prange, n] : {std::pair{0.0f, 4}, std::pair{0.85f, 0}}) {
    EXPECT_EXIT((test::stdout_to_stderr(), pl.profile(zero, prange, n, slot)),
                testing::ExitedWithCode(kFatalStatus),
                "^  !!! ERROR !!! ASSERT VIOLATION IN \"PIX2EWALD\"\n");
  }
}

TEST(Pripro, GoldenMaps) {
  // Two 3 x 3 profiles side by side; line r holds i = r - 2, j = -1..1.
  const std::vector<float> two = {0.1f, 0.2f, 0.3f, 0.4f, 1.0f, 0.5f, 0.0f, -0.05f, 0.25f,
                                  0,    0,    0,    0,    0.5f, 0,    0,    0,      0};
  EXPECT_EQ(profile_map_lines(1, two),
            (std::vector<std::string>{"", "", "    10 40  0     0  0  0",
                                      "    20100 -5     0 50  0", "    30 50 25     0  0  0"}));
  // A large negative value prints as -99; a negative as large as the
  // largest value prints as ***.
  EXPECT_EQ(profile_map_lines(0, std::vector<float>{1.0f, -2.0f, 0.5f}),
            (std::vector<std::string>{"", "", "    50   -99    25"}));
  EXPECT_EQ(profile_map_lines(0, std::vector<float>{1.0f, -1.0f}),
            (std::vector<std::string>{"", "", "   100   ***"}));
  // 30 one-point profiles, 22 fit on a line: two groups of 15.
  const std::vector<std::string> groups = profile_map_lines(0, std::vector<float>(30, 1.0f));
  ASSERT_EQ(groups.size(), 6u);
  EXPECT_EQ(groups[2], [] {
    std::string s;
    for (int k = 0; k < 15; ++k) s += "   100";
    return s;
  }());
  EXPECT_EQ(groups[5], groups[2]);
}

}  // namespace
}  // namespace zirp
