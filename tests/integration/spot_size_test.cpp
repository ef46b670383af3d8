// Spot centroid and spread of planted reflections, the rule of the
// correction tables, and the statuses and outputs of each failure.
#include "integration/spot_size.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "planted_reflection.hpp"

namespace zirp {
namespace {

using test::Planted;
using test::Spot;

SpotSize measure(const Planted& pl, const CorrectionTables& xy,
                 std::span<const HklRecord> records) {
  const test::Detector& d = pl.d;
  return spotsize(d.nx, xy, pl.image, pl.dark, pl.cls, records, pl.h, test::f3(d.s0), d.qedsl(),
                  d.ed_f(), float(d.qx), float(d.qy), float(d.orgx), float(d.orgy), float(d.f));
}

TEST(Spotsize, CentroidSpreadAndCorrectionOfPlantedSpots) {
  const test::Detector d;
  const CorrectionTables zero = CorrectionTables::zero(d.nx, d.ny);
  const CorrectionTables shifted = test::constant_tables(d, 13, -6);
  for (const Spot& s : {Spot{80.3, 70.6, 5000, 0.25, 0.2, 0.4}, Spot{41.8, 99.2, 8000, 0.2, 0.3, 0},
                        Spot{120.5, 40.5, 3000, 0.2, 0.2, -0.5}}) {
    const Planted pl(s, 20.0, 0, 0, 14);
    const SpotSize p = measure(pl, zero, pl.records);
    SCOPED_TRACE(s.x);
    ASSERT_EQ(p.ier, 0);
    EXPECT_NEAR(p.xcal, s.x, 0.01);
    EXPECT_NEAR(p.ycal, s.y, 0.01);
    EXPECT_NEAR(p.xobs, s.x, 0.1);
    EXPECT_NEAR(p.yobs, s.y, 0.1);
    EXPECT_NEAR(p.angle, 0.0, 1e-3);  // the reflection lies on the sphere
    EXPECT_EQ(column(p.frame, 2), (Vec3{0, 0, 0}));
    // Spreads of the pixels above half a photon: the planted widths and
    // correlation; the total holds nearly all planted photons.
    EXPECT_NEAR(p.spread[0] / s.w1, 1.0, 0.03);
    EXPECT_NEAR(p.spread[1] / s.w2, 1.0, 0.03);
    EXPECT_NEAR(p.spread[2], s.rho, 0.03);
    EXPECT_NEAR(p.total / s.photons, 0.995, 0.01);

    const SpotSize q = measure(pl, shifted, pl.records);
    EXPECT_NEAR(q.xobs - p.xobs, 1.3, 1e-4);
    EXPECT_NEAR(q.yobs - p.yobs, -0.6, 1e-4);
  }
}

TEST(Spotsize, FailuresAndSmallCases) {
  Planted pl({80.3, 70.6, 5000, 0.1, 0.08, 0.3}, 20.0);
  const CorrectionTables zero = CorrectionTables::zero(pl.d.nx, pl.d.ny);
  const std::vector<HklRecord>& rec = pl.records;

  // Empty run.
  const SpotSize empty = measure(pl, zero, std::span<const HklRecord>());
  EXPECT_EQ(empty.ier, -1);
  EXPECT_EQ(empty.angle, 0.0f);

  // Three background pixels (values 10, 30, 20 above the dark) and one
  // signal pixel of 25: the level is the smallest, 10.
  std::vector<HklRecord> four(rec.begin(), rec.begin() + 4);
  const int32_t vals[4] = {10, 30, 20, 25};
  for (int k = 0; k < 4; ++k) {
    pl.at(pl.image, four[k]) = test::kPlantedDark + vals[k];
    pl.at(pl.cls, four[k]) = k < 3 ? (k == 1 ? 1 : 0) : 2;
  }
  const SpotSize one = measure(pl, zero, four);
  ASSERT_EQ(one.ier, 0);
  EXPECT_EQ(one.total, 15.0f);
  EXPECT_EQ(one.xobs, float(four[3][3]));
  // A single signal pixel: spreads are |p| and |q| of its direction in
  // degrees, and the third value stays the raw product a p q.
  {
    const Mat3 q = pl.d.qedsl();
    Vec3 u = matvec(q, Vec3{float(four[3][3]), float(four[3][4]), 1.0f});
    const float len = std::sqrt(dot(u, u));
    for (float& e : u) e /= len;
    const float p1 = dot(column(one.frame, 0), u), p2 = dot(column(one.frame, 1), u);
    EXPECT_NEAR(one.spread[0], std::abs(p1) * 57.29578f, 1e-5);
    EXPECT_NEAR(one.spread[1], std::abs(p2) * 57.29578f, 1e-5);
    EXPECT_NEAR(one.spread[2], 15.0f * p1 * p2, 1e-9);
  }

  // The signal pixel at or below the level: no signal.
  pl.at(pl.image, four[3]) = test::kPlantedDark + 10;
  const SpotSize none = measure(pl, zero, four);
  EXPECT_EQ(none.ier, -2);
  EXPECT_EQ(none.xobs, 0.0f);
  EXPECT_EQ(none.yobs, 0.0f);

  // Two background pixels: the level is undefined.
  pl.at(pl.cls, four[0]) = -3;
  const SpotSize two = measure(pl, zero, four);
  EXPECT_EQ(two.ier, -1);
  EXPECT_EQ(two.total, 0.0f);

  // A ray away from the detector and an unreachable reflection.
  const test::Detector& d = pl.d;
  auto with_h = [&](const Vec3& h) {
    return spotsize(d.nx, zero, pl.image, pl.dark, pl.cls, rec, h, test::f3(d.s0), d.qedsl(),
                    d.ed_f(), float(d.qx), float(d.qy), float(d.orgx), float(d.orgy), float(d.f));
  };
  for (const Vec3& h : {Vec3{-0.2f, 0.0f, -1.98f}, Vec3{0.0f, 2.1f, 0.0f}}) {
    const SpotSize f = with_h(h);
    EXPECT_EQ(f.ier, -1);
    EXPECT_EQ(f.xcal, 0.0f);
    EXPECT_EQ(f.ycal, 0.0f);
    EXPECT_EQ(f.total, 0.0f);
  }
}

}  // namespace
}  // namespace zirp
