// Reflection geometry against the plain still construction and ray-plane
// intersection of the diffraction fixture (double precision, written
// without the library), and the failure statuses and outputs.
#include "integration/reflection_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "lib/diffraction_fixture.hpp"

namespace zirp {
namespace {

using test::V3;

Vec3 f3(const V3& v) { return {float(v[0]), float(v[1]), float(v[2])}; }
V3 d3(const Vec3& v) { return {v[0], v[1], v[2]}; }

// A tilted detector 120 mm from the crystal, 0.172 mm pixels, and a crystal
// of a monoclinic cell in a general orientation; wavelength 0.98 Angstrom.
struct StillSetup {
  double qx = 0.172, qy = 0.172, f = 120.0, orgx = 760.3, orgy = 820.7;
  test::M3 ed = test::rotation({0.3, 1.0, 0.2}, 4.0);  // X-axis, Y-axis, normal
  V3 s0 = test::mul(1.0 / 0.98 / test::norm(V3{0.01, -0.02, 1.0}), V3{0.01, -0.02, 1.0});
  test::M3 rec;  // reciprocal basis (columns a*, b*, c*)

  StillSetup() {
    const test::M3 real = test::compose(test::rotation({1, 2, 3}, 37.0),
                                        test::standard_basis({48, 57, 71, 90, 103, 90}));
    // reciprocal basis = transpose of the inverse of the real basis
    const V3 a = test::col(real, 0), b = test::col(real, 1), c = test::col(real, 2);
    const double vol = test::dotp(a, test::crossp(b, c));
    rec = test::from_cols(test::mul(1 / vol, test::crossp(b, c)),
                          test::mul(1 / vol, test::crossp(c, a)),
                          test::mul(1 / vol, test::crossp(a, b)));
  }
  Mat3 ed_f() const {
    Mat3 m;
    for (int i = 0; i < 9; ++i) m[i] = float(ed[i]);
    return m;
  }
  // Lab vector to pixel (0, 0) of the detector.
  V3 p0() const {
    return test::add(
        test::add(test::mul(-orgx * qx, test::col(ed, 0)), test::mul(-orgy * qy, test::col(ed, 1))),
        test::mul(f, test::col(ed, 2)));
  }
  // Pixel where the ray along s meets the detector, by the fixture.
  std::optional<std::array<double, 2>> pixel(const V3& s) const {
    const auto ab = test::ray_plane(s, p0(), test::col(ed, 0), test::col(ed, 1));
    if (!ab) return std::nullopt;
    return std::array<double, 2>{(*ab)[0] / qx, (*ab)[1] / qy};
  }
  ReflectionPrediction predict(const V3& h) const {
    return diffgeo(f3(s0), float(qx), float(qy), float(orgx), float(orgy), float(f), ed_f(), f3(h));
  }
};

TEST(Diffgeo, PositionsAngleAndFrameAgreeWithTheStillConstruction) {
  const StillSetup su;
  int checked = 0;
  for (int h = -12; h <= 12; h += 3)
    for (int k = -14; k <= 14; k += 2)
      for (int l = -15; l <= 15; l += 5) {
        const V3 r = test::times(su.rec, V3{double(h), double(k), double(l)});
        const auto truth = test::still_construction(su.s0, r);
        if (!truth || std::abs(truth->tau) > 10.0) continue;
        const auto px = su.pixel(truth->s);
        if (!px || std::abs((*px)[0]) > 3000 || std::abs((*px)[1]) > 3000) continue;
        const ReflectionPrediction p = su.predict(r);
        SCOPED_TRACE(::testing::Message() << h << " " << k << " " << l);
        ASSERT_EQ(p.ier, 0);
        EXPECT_NEAR(p.x, (*px)[0], 0.01);
        EXPECT_NEAR(p.y, (*px)[1], 0.01);
        EXPECT_NEAR(p.angle, truth->tau, 2e-4);
        // Frame: e1 normal to both beams, e2 normal to the diffracted beam
        // in their plane, e3 along it with length |qx qy f|.
        const V3 e1 = d3(column(p.frame, 0)), e2 = d3(column(p.frame, 1)),
                 e3 = d3(column(p.frame, 2));
        const V3 s = truth->s;
        EXPECT_NEAR(test::norm(e1), 1.0, 1e-6);
        EXPECT_NEAR(test::norm(e2), 1.0, 1e-6);
        EXPECT_NEAR(test::dotp(e1, su.s0) / test::norm(su.s0), 0.0, 3e-6);
        EXPECT_NEAR(test::dotp(e1, s) / test::norm(s), 0.0, 3e-6);
        EXPECT_NEAR(test::dotp(e2, s) / test::norm(s), 0.0, 3e-6);
        EXPECT_NEAR(test::dotp(e3, s) / test::norm(s), su.qx * su.qy * su.f, 1e-6);
        ++checked;
      }
  EXPECT_GT(checked, 50);
}

TEST(Diffgeo, FailuresReturnAtOnceWithTheirOutputs) {
  const StillSetup su;
  // h = 0: angle 0, the direct-beam position, but no frame (parallel beams).
  const ReflectionPrediction zero = su.predict({0, 0, 0});
  const auto beam = su.pixel(su.s0);
  EXPECT_EQ(zero.ier, -1);
  EXPECT_EQ(zero.angle, 0.0f);
  EXPECT_NEAR(zero.x, (*beam)[0], 0.01);
  EXPECT_NEAR(zero.y, (*beam)[1], 0.01);
  EXPECT_EQ(zero.frame[8], 0.0f);

  // |h| >= 2 |S0| cannot reach the sphere; a back-scattered ray misses the
  // detector in front of the crystal: both fail with x = y = 0, zero frame.
  const V3 far = test::mul(2.05 / 0.98, V3{0.6, 0.8, 0.0});
  const V3 back = test::sub(test::mul(-1.0 / 0.98, V3{0.2, 0.0, 0.98}), su.s0);  // 2theta ~ 170 deg
  for (const V3& h : {far, back}) {
    const ReflectionPrediction p = su.predict(h);
    EXPECT_EQ(p.ier, -1);
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.frame, Mat3{});
  }
  EXPECT_EQ(su.predict(far).angle, 1000.0f);
}

TEST(Profsys, AxesOfTheScatteringPlaneAndParallelBeams) {
  const Vec3 a{0, 0, 1}, b{0.5f, 0, 0.8660254f};  // 2theta = 30 degrees
  const ProfileAxes p = profsys(a, b);
  ASSERT_EQ(p.ier, 0);
  EXPECT_NEAR(p.sine, 0.5, 1e-6);
  EXPECT_NEAR(p.e1[1], -1.0, 1e-6);       // b x a = (0, -0.5, 0), normalised
  EXPECT_NEAR(p.e2[0], 0.8660254, 1e-6);  // b (a.b) - a |b|^2, normalised
  EXPECT_NEAR(p.e2[2], -0.5, 1e-6);

  const ProfileAxes par = profsys(a, Vec3{0, 0, 2});
  EXPECT_EQ(par.ier, -1);
  EXPECT_EQ(par.sine, 0.0f);
}

TEST(Gonsys, FrameOfAxisAndBeamAndItsFailures) {
  const Vec3 axis{0.1f, 1.0f, 0.05f}, beam{0.02f, 0.1f, 1.02f};
  Mat3 e{};
  Vec3 x{};
  ASSERT_EQ(gonsys(axis, beam, x, e), 0);
  const V3 e1 = d3(column(e, 0)), e2 = d3(column(e, 1)), e3 = d3(column(e, 2));
  EXPECT_NEAR(test::dotp(e2, d3(axis)), test::norm(d3(axis)), 1e-6);
  EXPECT_NEAR(test::dotp(e1, e2), 0, 1e-6);
  EXPECT_NEAR(test::dotp(e1, e3), 0, 1e-6);
  EXPECT_NEAR(test::dotp(e2, e3), 0, 1e-6);
  EXPECT_NEAR(test::dotp(test::crossp(e1, e2), e3), 1.0, 1e-6);  // right-handed
  EXPECT_NEAR(x[0], 0.0, 1e-6);  // the beam lies in the plane of e2 and e3
  EXPECT_NEAR(x[1], test::dotp(d3(beam), d3(axis)) / test::norm(d3(axis)), 1e-6);
  EXPECT_GT(x[2], 0.0f);

  // |a|^2 = 2.5e-7 < 1e-6: column 1 keeps what it held, x uses the columns.
  const Vec3 tiny{0.0005f, 0, 0}, b{0.3f, 0.4f, 0.5f};
  Mat3 held{7, 8, 9, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(gonsys(tiny, b, x, held), -1);
  EXPECT_EQ(column(held, 0), (Vec3{7, 8, 9}));
  EXPECT_EQ(column(held, 1), tiny);
  EXPECT_FLOAT_EQ(x[0], 7 * 0.3f + 8 * 0.4f + 9 * 0.5f);
  EXPECT_FLOAT_EQ(x[1], 0.0005f * 0.3f);
  EXPECT_FLOAT_EQ(x[2], dot(column(held, 2), b));
  // b parallel to a.
  EXPECT_EQ(gonsys(axis, Vec3{0.2f, 2.0f, 0.1f}, x, e), -1);
}

TEST(Rotlaueq, TurnsOntoTheEwaldSphereAboutTheAxis) {
  const Vec3 axis{0.05f, 1.0f, -0.03f};
  const V3 s0 = {0.003, -0.002, 1.0 / 0.98};
  Mat3 e{};
  Vec3 x{};
  ASSERT_EQ(gonsys(axis, f3(s0), x, e), 0);
  const V3 ax = d3(column(e, 1));
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-0.6, 0.6);
  int solved = 0;
  for (int t = 0; t < 400; ++t) {
    const V3 q{u(gen), u(gen), u(gen)};
    const AxisTurn r = rotlaueq(e, f3(s0), f3(q));
    if (r.ier != 0) continue;
    ++solved;
    const V3 s = d3(r.s), turned = test::sub(s, s0);
    EXPECT_NEAR(test::norm(s), test::norm(s0), 2e-6);
    // ANGLE about the axis takes q onto the turned vector.
    const V3 rq = test::times(test::rotation(ax, r.angle), q);
    EXPECT_NEAR(test::norm(test::sub(rq, turned)), 0.0, 2e-5 * (1 + test::norm(q)));
    // The solution on the side of q's first-axis component.
    const double q1 = test::dotp(q, d3(column(e, 0)));
    EXPECT_EQ(test::dotp(turned, d3(column(e, 0))) < 0, q1 < 0);
    // zeta: the axis against the normal of the diffraction plane.
    const V3 n = test::crossp(s, s0);
    EXPECT_NEAR(r.zeta, std::abs(test::dotp(ax, n)) / test::norm(n), 2e-5);
  }
  EXPECT_GT(solved, 100);

  struct Fail {
    const char* what;
    Vec3 p, q;
  };
  Mat3 std_frame = identity3<float>();  // axis y, beam along z
  const Fail fails[] = {
      {"beam without a component on column 3", {0, 0.5f, 0}, {0.1f, 0, 0.1f}},
      {"|q| >= 2 |p|", {0, 0, 1}, {0, 0, 2.0f}},
      {"|q|^2 <= 1e-6", {0, 0, 1}, {0.0005f, 0, 0.0005f}},
      {"no turn reaches the sphere", {0, 0, 1}, {0.01f, 1.2f, 0.01f}},
  };
  for (const Fail& c : fails) {
    const AxisTurn r = rotlaueq(std_frame, c.p, c.q);
    EXPECT_EQ(r.ier, -1) << c.what;
    EXPECT_EQ(r.angle, 0.0f) << c.what;
  }
  // q_1 = 0 takes the positive root.
  const AxisTurn r = rotlaueq(std_frame, Vec3{0, 0, 1}, Vec3{0, 0.1f, -0.3f});
  ASSERT_EQ(r.ier, 0);
  EXPECT_GT(r.s[0], 0.0f);
}

}  // namespace
}  // namespace zirp
