// Rotation onto the Ewald sphere: the geometric identities of the result
// on random vectors, in single and double precision, and the markers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "lib/ewald_rotation.hpp"

namespace zirp {
namespace {

double norm(const DVec3& v) { return std::sqrt(dot(v, v)); }

TEST(EwaldRotation, DiffractedVectorIdentitiesOnRandomInput) {
  std::mt19937 gen(99);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int tested = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    const double wavelength = 0.7 + 0.8 * std::abs(u(gen));
    DVec3 dir{u(gen) * 0.1, u(gen) * 0.1, 1.0};
    const double dn = norm(dir);
    const DVec3 s0{dir[0] / dn / wavelength, dir[1] / dn / wavelength, dir[2] / dn / wavelength};
    const DVec3 h{u(gen), u(gen), u(gen)};
    const double g = dot(h, h), o = dot(s0, s0);
    if (g >= 4 * o * 0.999) continue;
    ++tested;
    const DLaueSolution d = dlaueqn(s0, h);
    const DVec3 rot{d.s[0] - s0[0], d.s[1] - s0[1], d.s[2] - s0[2]};
    EXPECT_NEAR(norm(d.s), norm(s0), 1e-12);
    EXPECT_NEAR(norm(rot), norm(h), 1e-12);
    // S - S0 lies in the plane of S0 and H.
    EXPECT_NEAR(dot(cross(s0, h), rot), 0.0, 1e-12);
    // |PHI| is the angle between H and its rotated image, taken through
    // its sine (so a turn beyond 90 degrees reads as its supplement);
    // negative inside the sphere.
    const double cosang = std::clamp(dot(h, rot) / g, -1.0, 1.0);
    const double turn = std::acos(cosang) * 57.2957795;
    EXPECT_NEAR(std::abs(d.phi), std::min(turn, 57.2957795 * std::numbers::pi - turn), 1e-5);
    const DVec3 s0h{s0[0] + h[0], s0[1] + h[1], s0[2] + h[2]};
    EXPECT_EQ(d.phi < 0, norm(s0h) < norm(s0));

    const LaueSolution f = laueqn({float(s0[0]), float(s0[1]), float(s0[2])},
                                  {float(h[0]), float(h[1]), float(h[2])});
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(f.s[i], d.s[i], 2e-6);
    EXPECT_NEAR(f.phi, d.phi, 2e-3);
  }
  EXPECT_GT(tested, 500);
}

TEST(EwaldRotation, EdgeCasesAndMarkers) {
  const DVec3 s0{0, 0, 1};
  // H already on the sphere: S = S0 + H and PHI = 0.
  const DVec3 on{0.6, 0, -0.2};  // |S0 + H|^2 = 0.36 + 0.64 = 1
  const DLaueSolution a = dlaueqn(s0, on);
  EXPECT_NEAR(a.s[0], 0.6, 1e-15);
  EXPECT_NEAR(a.s[1], 0.0, 1e-15);
  EXPECT_NEAR(a.s[2], 0.8, 1e-15);
  EXPECT_NEAR(a.phi, 0.0, 1e-6);

  const DLaueSolution far = dlaueqn(s0, {2, 0, 0});  // |H| = 2 |S0|
  EXPECT_EQ(far.phi, kEwaldUnreachable);
  EXPECT_EQ(far.s, s0);
  const DLaueSolution parallel = dlaueqn(s0, {0, 0, 0.5});
  EXPECT_EQ(parallel.phi, kEwaldUnreachable);
  EXPECT_EQ(parallel.s, s0);
  const DLaueSolution zero = dlaueqn(s0, {0, 0, 0});
  EXPECT_EQ(zero.phi, 0.0);
  EXPECT_EQ(zero.s, s0);

  const LaueSolution fz = laueqn({0, 0, 1}, {0, 0, 0});
  EXPECT_EQ(fz.phi, 0.0f);
  EXPECT_EQ(laueqn({0, 0, 1}, {2, 0, 0}).phi, 1000.0f);
  // Inside the sphere the angle is negative, outside positive.
  EXPECT_LT(dlaueqn(s0, {0.3, 0, -0.1}).phi, 0.0);
  EXPECT_GT(dlaueqn(s0, {0.3, 0, 0.01}).phi, 0.0);
}

}  // namespace
}  // namespace zirp
