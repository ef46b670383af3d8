// The spiral-scanner offsets and the eight-parameter distortion model
// checked against what each parameter does to a point of the detector:
// shifts, radial and tangential offsets, a radial scale, a rotation, and a
// tilt seen from the crystal.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "calibration/xycorr_methods.hpp"

namespace zirp {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Shift {
  double dx, dy;  // mm
};
// The displacement of the point (x, y) mm from the centre.
using Displacement = std::function<Shift(double x, double y)>;

// Every node's entries within one tenth of the displacement in tenths of a
// pixel; node (k, j) lies at ((k - k0) 4 QX, (j - j0) 4 QY) mm from the
// centre.
void expect_nodes(const CorrectionTables& t, double k0, double j0, double qx, double qy,
                  const Displacement& shift) {
  for (int32_t j = 0; j <= t.MY; ++j) {
    for (int32_t k = 0; k <= t.MX; ++k) {
      const double x = (k - k0) * 4.0 * qx, y = (j - j0) * 4.0 * qy;
      const Shift s = shift(x, y);
      const int32_t n = j * t.width() + k;
      EXPECT_NEAR(t.X[n], 10.0 * s.dx / qx, 1.0) << "node " << k << " " << j;
      EXPECT_NEAR(t.Y[n], 10.0 * s.dy / qy, 1.0) << "node " << k << " " << j;
    }
  }
}

// Radial offset r and tangential offset t (mm): r along the unit vector
// from the centre, t along the one turned by +90 degrees.
Shift polar_offset(double x, double y, double r, double t) {
  const double a = std::atan2(y, x);
  return {r * std::cos(a) - t * std::sin(a), r * std::sin(a) + t * std::cos(a)};
}

// 42 pixels give nodes 0..10 around the grid centre node 5; unequal pixel
// sizes tell x from y.
TEST(SpiralTables, RoffActsAlongTheRadiusAndToffAcrossIt) {
  const double qx = 0.1, qy = 0.2;
  struct Case {
    float roff, toff;
  };
  for (const Case c : {Case{0.35f, 0.0f}, Case{0.0f, 0.35f}, Case{-0.2f, 0.15f}}) {
    SCOPED_TRACE(std::to_string(c.roff) + " " + std::to_string(c.toff));
    CorrectionTables t;
    ASSERT_TRUE(spiral_tables(42, 42, float(qx), float(qy), c.roff, c.toff, t));
    expect_nodes(t, 5.0, 5.0, qx, qy, [&](double x, double y) {
      if (x == 0.0 && y == 0.0) return Shift{0.0, 0.0};
      return polar_offset(x, y, c.roff, c.toff);
    });
    EXPECT_EQ(t.X[5 * 11 + 5], 0);  // the centre
    EXPECT_EQ(t.Y[5 * 11 + 5], 0);
  }
  CorrectionTables t;
  EXPECT_FALSE(spiral_tables(42, 42, float(qx), float(qy), 1e30f, 0.0f, t));
}

// 43 pixels (8n + 3) put node 5 on the detector centre (pixel 22).
class StoeTables : public ::testing::Test {
 protected:
  static constexpr double kQx = 0.1, kQy = 0.15, kD = 100.0;

  static void expect(const std::array<float, 8>& p, const Displacement& shift,
                     double distance = kD) {
    CorrectionTables t;
    ASSERT_TRUE(stoe_tables(43, 43, float(distance), float(kQx), float(kQy), p, t));
    expect_nodes(t, 5.0, 5.0, kQx, kQy, [&](double x, double y) {
      if (x == 0.0 && y == 0.0) return Shift{0.0, 0.0};  // the centre keeps 0
      return shift(x, y);
    });
  }
};

TEST_F(StoeTables, EachParameterAloneMovesPointsAsItSays) {
  // DEL_R, DEL_H: radial and tangential offsets (mm).
  expect({0.4f, 0, 0, 0, 0, 0, 0, 0},
         [](double x, double y) { return polar_offset(x, y, 0.4, 0); });
  // The tangential offset is an arc of 0.4 mm about the centre.
  expect({0, 0.4f, 0, 0, 0, 0, 0, 0}, [](double x, double y) {
    const double r = std::hypot(x, y), a = std::atan2(y, x) + 0.4 / r;
    return Shift{r * std::cos(a) - x, r * std::sin(a) - y};
  });
  // DEL_X, DEL_Y: the detector moved by (DEL_X, DEL_Y), so points move back.
  expect({0, 0, 0.6f, 0, 0, 0, 0, 0}, [](double, double) { return Shift{-0.6, 0.0}; });
  expect({0, 0, 0, -0.45f, 0, 0, 0, 0}, [](double, double) { return Shift{0.0, 0.45}; });
  // DEL_D: seen from the crystal, a point at distance D + DEL_D appears
  // at distance D scaled by D/(D + DEL_D).
  expect({0, 0, 0, 0, 5.0f, 0, 0, 0}, [](double x, double y) {
    const double f = kD / (kD + 5.0) - 1.0;
    return Shift{x * f, y * f};
  });
  // EPS_Z: a rotation by 1.5 degrees.
  expect({0, 0, 0, 0, 0, 0, 0, 1.5f}, [](double x, double y) {
    const double e = 1.5 * kPi / 180.0;
    return Shift{x * std::cos(e) - y * std::sin(e) - x, x * std::sin(e) + y * std::cos(e) - y};
  });
}

// A tilt: the point at in-plane offset a of a plane turned by e about an
// axis through the plane's foot lies at (a cos e, D + a sin e) along (in,
// normal); the ray from the crystal meets the untilted plane at
// a cos e D/(D + a sin e). EPS_Y turns x into the normal, EPS_X turns -y.
TEST_F(StoeTables, TiltsProjectThroughTheCrystal) {
  const auto seen = [](double a, double e_deg) {
    const double e = e_deg * kPi / 180.0;
    return a * std::cos(e) * kD / (kD + a * std::sin(e)) - a;
  };
  expect({0, 0, 0, 0, 0, 0, 8.0f, 0}, [&](double x, double) { return Shift{seen(x, 8.0), 0}; });
  expect({0, 0, 0, 0, 0, 6.0f, 0, 0}, [&](double, double y) { return Shift{0, seen(y, -6.0)}; });
  // The sign of the distance does not matter.
  expect(
      {0, 0, 0, 0, 0, 6.0f, 0, 0},
      [&](double, double y) {
        return Shift{0, seen(y, -6.0)};
      },
      -kD);
}

TEST_F(StoeTables, NoDistanceOrUnrepresentableEntriesAreRefused) {
  CorrectionTables t;
  const std::array<float, 8> p{0.4f, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(stoe_tables(43, 43, 0.0f, 0.1f, 0.1f, p, t));
  EXPECT_FALSE(stoe_tables(43, 43, -20.0f, 0.1f, 0.1f, {0, 0, 0, 0, -20.0f, 0, 0, 0}, t));
  EXPECT_FALSE(stoe_tables(43, 43, 100.0f, 0.1f, 0.1f, {0, 0, 1e30f, 0, 0, 0, 0, 0}, t));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(stoe_tables(43, 43, 100.0f, 0.1f, 0.1f, {nan, 0, 0, 0, 0, 0, 0, 0}, t));
  EXPECT_TRUE(stoe_tables(43, 43, 100.0f, 0.1f, 0.1f, p, t));
}

}  // namespace
}  // namespace zirp
