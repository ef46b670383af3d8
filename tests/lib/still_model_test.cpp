// The still-image reflection model. Values are checked against closed
// forms computed from independent geometry (the Ewald construction and the
// ray-plane intersection of the fixture); derivatives against central
// differences of the model itself, perturbing the parameter vector as each
// derivative row defines its parameter.
#include "lib/still_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "diffraction_fixture.hpp"
#include "lib/fatal.hpp"
#include "test_support.hpp"

namespace zirp {
namespace {

using test::M3;
using test::V3;
using P = PredparmLayout;

V3 unit(const V3& v) { return test::mul(1.0 / test::norm(v), v); }
V3 get(std::span<const double> p, int at) { return {p[at], p[at + 1], p[at + 2]}; }
void set(std::span<double> p, int at, const V3& v) {
  for (int i = 0; i < 3; ++i) p[at + i] = v[i];
}
V3 lab_axis(int j) {
  V3 e{0, 0, 0};
  e[j] = 1.0;
  return e;
}
// Turns the three vectors at p[at..at+8] by t radians about laboratory axis j.
void turn_vectors(std::vector<double>& p, int at, int j, double t) {
  const M3 r = test::rotation(lab_axis(j), t * 180 / M_PI);
  for (int a = 0; a < 3; ++a) set(p, at + 3 * a, test::times(r, get(p, at + 3 * a)));
}
Mat3 to_float(const M3& m) {
  Mat3 f{};
  for (int i = 0; i < 9; ++i) f[i] = float(m[i]);
  return f;
}

// One image: a triclinic crystal, a tilted two-segment detector.
struct Image {
  float pol = 0.9f;
  Vec3 polpla{0.0f, 0.0f, 0.0f};
  std::array<float, 21> difparm{};
  float qx = 0.1f, qy = 0.1f, orgx = 1000.0f, orgy = 1010.0f, dist = 120.0f;
  Mat3 ed{};
  std::vector<DetectorSegment> segments;

  std::vector<double> predparm() const {
    std::vector<double> p(P::size_of(int32_t(segments.size())));
    EXPECT_EQ(setparm(pol, polpla, difparm, qx, qy, {orgx, orgy, dist, ed}, segments, p), 0);
    return p;
  }
};

const V3 kBeam = test::mul(1.0 / 0.95, unit({0.003, -0.002, 1.0}));
const M3 kBasis = test::compose(test::rotation({0.3, -0.5, 0.8}, 37.0),
                                test::standard_basis({40.0, 50.0, 60.0, 80.0, 95.0, 105.0}));

Image make_image() {
  Image im;
  auto& d = im.difparm;
  for (int i = 0; i < 3; ++i) d[DifparmLayout::s0 + i] = float(kBeam[i]);
  for (int i = 0; i < 9; ++i) d[DifparmLayout::basis + i] = float(kBasis[i]);
  d[DifparmLayout::mosaicity] = 0.002f;
  d[DifparmLayout::mosaicity + 1] = 0.0005f;
  d[DifparmLayout::air] = 0.0008f;
  d[DifparmLayout::sensor] = 0.6f;
  d[DifparmLayout::scale] = 1.3f;
  d[DifparmLayout::bfactor] = -3.0f;
  im.ed = to_float(test::rotation({0.2, 1.0, 0.1}, 3.0));
  DetectorSegment s1;
  DetectorSegment s2;
  s2.eds = to_float(test::rotation({1.0, 0.5, 0.2}, 2.0));
  s2.orgxs = 3.0f;
  s2.orgys = -2.0f;
  s2.fs = 0.5f;
  im.segments = {s1, s2};
  return im;
}

// The detector axes of `im` in double precision, so that they are
// orthonormal to rounding (setparm forms them in single precision).
void exact_axes(std::vector<double>& p) {
  const M3 ed = test::rotation({0.2, 1.0, 0.1}, 3.0);
  const M3 seg[2] = {ed, test::compose(ed, test::rotation({1.0, 0.5, 0.2}, 2.0))};
  for (int i = 0; i < 9; ++i) {
    p[P::ed + i] = ed[i];
    for (int k = 0; k < 2; ++k) p[40 + 12 * k + i] = seg[k][i];
  }
}

// ---- setparm ----

TEST(StillModel, SetparmLayout) {
  Image im = make_image();
  im.polpla = {0.0f, 2.0f, 0.0f};
  im.difparm[DifparmLayout::rotax] = 0.03f;
  im.difparm[DifparmLayout::rotax + 1] = 0.04f;
  const std::vector<double> p = im.predparm();
  ASSERT_EQ(p.size(), 43u + 17u * 2u);
  auto near = [](double got, double want, const std::string& what) {
    EXPECT_NEAR(got, want, 2e-6 * (1.0 + std::abs(want))) << what;
  };
  near(p[0], 0.0, "polpla x");
  near(p[1], 1.0, "polpla y");
  near(p[3], 0.9, "pol");
  near(p[4], 0.0008, "air");
  near(p[5], 0.6, "sensor");
  near(p[6], 0.05, "dphi");
  near(p[7], 0.6, "axis x");
  near(p[8], 0.8, "axis y");
  near(p[9], 0.0, "axis z");
  for (int i = 0; i < 3; ++i) near(p[10 + i], kBeam[i], "s0");
  // Reciprocal basis: the rows of the inverse of the real-space basis.
  const V3 a = test::col(kBasis, 0), b = test::col(kBasis, 1), c = test::col(kBasis, 2);
  const double v = test::dotp(a, test::crossp(b, c));
  const V3 star[3] = {test::mul(1 / v, test::crossp(b, c)), test::mul(1 / v, test::crossp(c, a)),
                      test::mul(1 / v, test::crossp(a, b))};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[13 + 3 * j + i], star[j][i], 1e-8) << j << i;
  near(p[22], 0.002, "mosaicity 1");
  near(p[23], 0.0005, "mosaicity 2");
  near(p[24], -3.0, "B");
  near(p[25], 1.3, "scale");
  near(p[26], 0.1, "qx");
  near(p[27], 0.1, "qy");
  // D0 = DIST N - ORGX QX X - ORGY QY Y; segment offsets likewise.
  const M3 ed = test::rotation({0.2, 1.0, 0.1}, 3.0);
  const V3 ex = test::col(ed, 0), ey = test::col(ed, 1), en = test::col(ed, 2);
  const V3 d0 =
      test::add(test::mul(120.0, en), test::mul(-100.0, test::add(ex, test::mul(1.01, ey))));
  for (int i = 0; i < 3; ++i) near(p[28 + i], d0[i], "d0");
  for (int i = 0; i < 9; ++i) near(p[31 + i], ed[i], "ed");
  const M3 seg2 = test::compose(ed, test::rotation({1.0, 0.5, 0.2}, 2.0));
  for (int i = 0; i < 9; ++i) {
    near(p[40 + i], ed[i], "segment 1 axes");
    near(p[52 + i], seg2[i], "segment 2 axes");
  }
  for (int i = 0; i < 3; ++i) near(p[49 + i], 0.0, "segment 1 offset");
  const V3 o2 =
      test::add(test::mul(0.5, test::col(seg2, 2)),
                test::add(test::mul(-0.3, test::col(seg2, 0)), test::mul(0.2, test::col(seg2, 1))));
  for (int i = 0; i < 3; ++i) near(p[61 + i], o2[i], "segment 2 offset");
  for (std::size_t i = 64; i < p.size(); ++i) EXPECT_EQ(p[i], 0.0) << "reserved " << i;

  // No plane (|POLPLA| < 0.1) and no rotation range (|range| <= 1e-4).
  im.polpla = {0.0f, 0.09f, 0.0f};
  im.difparm[DifparmLayout::rotax] = 0.0f;
  im.difparm[DifparmLayout::rotax + 1] = 1e-4f;
  const std::vector<double> q = im.predparm();
  for (int i : {0, 1, 2, 6, 7, 8, 9}) EXPECT_EQ(q[i], 0.0) << i;
  EXPECT_EQ(q[3], 0.5);
}

TEST(StillModel, SetparmRejectsALeftHandedOrFlatBasis) {
  for (const bool flat : {false, true}) {
    Image im = make_image();
    for (int i = 0; i < 3; ++i)
      im.difparm[DifparmLayout::basis + 6 + i] =
          flat ? im.difparm[DifparmLayout::basis + i] : -im.difparm[DifparmLayout::basis + 6 + i];
    std::vector<double> p(P::size_of(2), 7.0);
    EXPECT_EQ(setparm(im.pol, im.polpla, im.difparm, im.qx, im.qy, {im.orgx, im.orgy, im.dist, im.ed},
                      im.segments, p),
              -1);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[10 + i], kBeam[i], 1e-6);
    EXPECT_EQ(p[3], 0.5);
    EXPECT_NEAR(p[4], 0.0008, 1e-9);
    for (std::size_t i = 13; i < p.size(); ++i) EXPECT_EQ(p[i], 0.0) << i;
  }
}

// ---- values against closed forms ----

struct Eval {
  int32_t status = 0;
  double x = 0, y = 0, q = 0;
  StillPrediction out;
  std::array<double, 3 * DerRows::count> der{};
};

Eval evaluate(std::span<const double> p, const V3& h, int32_t iseg, int32_t ncelld = -1,
              const RefPrep& prep = RefPrep{}) {
  Eval e;
  e.status = refi_grad({h[0], h[1], h[2]}, iseg, ncelld, p, prep, DerRows::count, e.der, e.out);
  e.x = e.der[0];
  e.y = e.der[DerRows::count];
  e.q = e.der[2 * DerRows::count];
  return e;
}

// Independent still prediction of x0 on segment k (0-based) of p.
struct Expected {
  V3 s;
  double x, y, path, plane, e;
};

Expected expected_still(std::span<const double> p, const V3& x0, int k) {
  const V3 s0 = get(p, P::s0);
  const auto st = test::still_construction(s0, x0);
  EXPECT_TRUE(st);
  const V3 ax = get(p, 40 + 12 * k), ay = get(p, 43 + 12 * k), an = get(p, 46 + 12 * k);
  const V3 d = test::add(get(p, P::d0), get(p, 49 + 12 * k));
  const auto hit = test::ray_plane(st->s, d, ax, ay);
  EXPECT_TRUE(hit);
  const V3 point = test::add(d, test::add(test::mul((*hit)[0], ax), test::mul((*hit)[1], ay)));
  const V3 dx = test::sub(test::sub(st->s, s0), x0);
  const double sigma = p[22] + p[23] * test::norm(x0);
  return {st->s,
          (*hit)[0],
          (*hit)[1],
          test::norm(point),
          std::abs(test::dotp(d, an)),
          test::dotp(dx, dx) / (2 * sigma * sigma)};
}

// Reflections of the image within `emax` of the sphere (still) that reach
// the detector at a scattering angle above 5 degrees.
std::vector<V3> near_sphere(std::span<const double> p, double emax) {
  std::vector<V3> out;
  const M3 bstar{p[13], p[14], p[15], p[16], p[17], p[18], p[19], p[20], p[21]};
  const V3 s0 = get(p, P::s0), n = get(p, 46);
  for (int h = -12; h <= 12; ++h)
    for (int k = -12; k <= 12; ++k)
      for (int l = -12; l <= 12; ++l) {
        const V3 x0 = test::times(bstar, {double(h), double(k), double(l)});
        const auto st = test::still_construction(s0, x0);
        if (!st || test::dotp(st->s, n) < 0.7 * test::norm(s0)) continue;
        const double two_theta = std::acos(test::dotp(st->s, s0) / test::dotp(s0, s0));
        const V3 dx = test::sub(test::sub(st->s, s0), x0);
        const double sigma = p[22] + p[23] * test::norm(x0);
        if (two_theta > 0.09 && test::dotp(dx, dx) / (2 * sigma * sigma) < emax)
          out.push_back({double(h), double(k), double(l)});
      }
  return out;
}

TEST(StillModel, StillValuesFollowTheClosedForms) {
  Image im = make_image();
  std::vector<double> p = im.predparm();
  exact_axes(p);
  const M3 bstar{p[13], p[14], p[15], p[16], p[17], p[18], p[19], p[20], p[21]};
  const std::vector<V3> hkls = near_sphere(p, 3.0);
  ASSERT_GE(hkls.size(), 8u);
  const V3 s0 = get(p, P::s0);
  const double g = test::dotp(s0, s0);
  for (const double sensor : {0.0, 0.6, 30.0}) {
    p[P::sensor] = sensor;
    for (const V3& h : hkls) {
      const V3 x0 = test::times(bstar, h);
      for (int k = 0; k < 2; ++k) {
        const Eval e = evaluate(p, h, k + 1);
        ASSERT_EQ(e.status, 0);
        const Expected w = expected_still(p, x0, k);
        EXPECT_NEAR(e.x, w.x, 1e-9);
        EXPECT_NEAR(e.y, w.y, 1e-9);
        const double cos2t = test::dotp(w.s, s0) / g, sin2t = std::sqrt(1 - cos2t * cos2t);
        const double sigma = p[22] + p[23] * test::norm(x0);
        const double obliquity = w.path / w.plane;
        const auto& f = e.out.factors;
        EXPECT_NEAR(e.out.pfrac, std::exp(-w.e), 1e-9);
        EXPECT_NEAR(f[0], std::exp(-w.e) / (sigma * std::sqrt(2 * M_PI)), 1e-9 * f[0]);
        EXPECT_NEAR(f[1], 1 / sin2t, 1e-9 * f[1]);                // Lorentz
        EXPECT_NEAR(f[2], (1 + cos2t * cos2t) / 2, 1e-12);        // unpolarised
        EXPECT_NEAR(f[3], std::exp(-p[P::air] * w.path), 1e-12);  // air: exp(-mu d/cos)
        const double sens = sensor == 0.0 ? obliquity
                            : sensor == 30.0
                                ? 1.0
                                : (1 - std::exp(-sensor * obliquity)) / (1 - std::exp(-sensor));
        EXPECT_NEAR(f[4], sens, 1e-12);
        EXPECT_NEAR(f[5], p[P::scale] * std::exp(-3.0 * test::dotp(x0, x0)), 1e-12);
        EXPECT_EQ(e.out.zeta, 1.0);
        EXPECT_NEAR(e.q, f[0] * f[1] * f[2] * f[3] * f[4] * f[5], 1e-12 * e.q);
      }
    }
  }

  // A polarisation plane normal to y with the beam along z: the fraction
  // POL of the field along x, the rest along y.
  set(p, P::polpla, {0.0, 1.0, 0.0});
  p[P::pol] = 0.9;
  set(p, P::s0, {0.0, 0.0, test::norm(kBeam)});
  const std::vector<V3> along_z = near_sphere(p, 3.0);
  ASSERT_FALSE(along_z.empty());
  for (const V3& h : along_z) {
    const Eval e = evaluate(p, h, 1);
    ASSERT_EQ(e.status, 0);
    const V3 s = expected_still(p, test::times(bstar, h), 0).s;
    const double ss = test::dotp(s, s);
    EXPECT_NEAR(e.out.factors[2], 1 - 0.9 * s[0] * s[0] / ss - 0.1 * s[1] * s[1] / ss, 1e-12);
  }

  // A rotation range of 0.001 degree or less is a still.
  std::vector<double> ps = im.predparm();
  ps[P::dphi] = 0.001;
  set(ps, P::axis, {1.0, 0.0, 0.0});
  const Eval a = evaluate(ps, hkls[0], 1), b = evaluate(im.predparm(), hkls[0], 1);
  EXPECT_EQ(a.out.zeta, 1.0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(a.out.factors[i], b.out.factors[i]);
}

// Signed reduced Ewald offset of x0 turned by `deg` about `axis`.
double offset_at(std::span<const double> p, const V3& x0, const V3& axis, double deg) {
  const V3 s0 = get(p, P::s0);
  const V3 r = test::times(test::rotation(axis, deg), x0);
  const auto st = test::still_construction(s0, r);
  const V3 dx = test::sub(test::sub(st->s, s0), r);
  const double sigma = p[22] + p[23] * test::norm(x0);
  const double t = test::norm(dx) / (sigma * std::sqrt(2.0));
  return test::norm(test::add(s0, r)) >= test::norm(s0) ? t : -t;
}

// A reflection on the sphere at the centre of a rotation range about an
// axis normal to the beam and to its diffraction plane.
TEST(StillModel, ReflectionCentredInARotationRange) {
  Image im = make_image();
  im.difparm[DifparmLayout::rotax + 1] = 0.2f;  // 0.2 degree about y
  std::vector<double> p = im.predparm();
  exact_axes(p);
  const double g = 1.0 / 0.95;
  set(p, P::s0, {0.0, 0.0, g});
  const double two_theta = 0.4;
  const V3 x0 = {g * std::sin(two_theta), 0.0, g * (std::cos(two_theta) - 1.0)};
  set(p, P::bstar, x0);
  const Eval e = evaluate(p, {1, 0, 0}, 1);
  ASSERT_EQ(e.status, 0);
  EXPECT_NEAR(e.out.pfrac, 1.0, 1e-7);
  EXPECT_NEAR(e.out.zeta, 1.0, 1e-12);
  EXPECT_NEAR(e.out.factors[1], 1 / std::sin(two_theta), 1e-9);
  // The crossing lies at the centre: the position of the still.
  const Expected w = expected_still(p, x0, 0);
  EXPECT_NEAR(e.x, w.x, 1e-6);
  EXPECT_NEAR(e.y, w.y, 1e-6);
  // Off the centre: the fraction between the reduced offsets at the ends.
  for (const double deg : {0.05, 0.1, -0.3}) {
    const V3 moved = test::times(test::rotation({0, 1, 0}, deg), x0);
    set(p, P::bstar, moved);
    const Eval off = evaluate(p, {1, 0, 0}, 1);
    ASSERT_EQ(off.status, 0);
    const double half = p[P::dphi] / 2;
    const double t1 = offset_at(p, moved, {0, 1, 0}, -half),
                 t2 = offset_at(p, moved, {0, 1, 0}, half);
    const double q1 = (std::erf(t2) - std::erf(t1)) / 2;
    EXPECT_NEAR(off.out.factors[0], q1, 1e-9) << deg;
    EXPECT_NEAR(off.out.pfrac, q1 / std::erf((t2 - t1) / 2), 1e-9) << deg;
    EXPECT_LT(off.out.pfrac, 0.999) << deg;
  }
}

// ---- derivatives against central differences ----

struct Config {
  const char* name;
  bool range;
  bool polarised;
  double sensor;
};

TEST(StillModel, DerivativesMatchCentralDifferences) {
  const std::vector<Config> configs = {{"still, unpolarised", false, false, 0.6},
                                       {"still, polarised, thin sensor", false, true, 0.0},
                                       {"range, polarised, thick sensor", true, true, 30.0},
                                       {"range, unpolarised", true, false, 0.6}};
  for (const Config& cfg : configs) {
    Image im = make_image();
    if (cfg.polarised) im.polpla = {0.1f, 1.0f, 0.05f};
    im.difparm[DifparmLayout::sensor] = float(cfg.sensor);
    const V3 axis = unit({1.0, 0.15, 0.02});
    const double dphi = 0.3;
    if (cfg.range)
      for (int i = 0; i < 3; ++i) im.difparm[DifparmLayout::rotax + i] = float(dphi * axis[i]);
    const std::vector<double> base = im.predparm();
    const V3 s0 = get(base, P::s0);
    const M3 bstar{base[13], base[14], base[15], base[16], base[17],
                   base[18], base[19], base[20], base[21]};
    RefPrep prep;
    ASSERT_EQ(refprep("CELL", 1, {s0[0], s0[1], s0[2]}, bstar, prep), 6);

    int checked = 0, crossing = 0;
    for (const V3& h : near_sphere(base, 2.5)) {
      const V3 x0 = test::times(bstar, h);
      bool crosses = false;
      if (cfg.range) {
        const double t1 = offset_at(base, x0, axis, -dphi / 2),
                     t2 = offset_at(base, x0, axis, dphi / 2);
        // Keep well-defined cases: not near the switch between the ends.
        if (std::abs(std::abs(t1) - std::abs(t2)) < 0.05 || std::abs(t1) > 2.5 ||
            std::abs(t2) > 2.5)
          continue;
        crosses = t1 * t2 < 0.0;
      }
      for (int32_t iseg = 1; iseg <= 2; ++iseg) {
        const Eval e = evaluate(base, h, iseg, 6, prep);
        if (e.status != 0) continue;
        ++checked;
        crossing += crosses ? 1 : 0;
        const int k = iseg - 1;
        const double q = e.q;
        auto der = [&](int row, int col) { return e.der[row + DerRows::count * col]; };

        // One row: f(+eps) and f(-eps) from the perturbed vectors.
        auto check_row = [&](int row, double eps,
                             const std::function<void(std::vector<double>&, double)>& move,
                             double extra_q) {
          std::vector<double> plus = base, minus = base;
          move(plus, eps);
          move(minus, -eps);
          const Eval ep = evaluate(plus, h, iseg), em = evaluate(minus, h, iseg);
          ASSERT_EQ(ep.status, 0);
          ASSERT_EQ(em.status, 0);
          const double fx = (ep.x - em.x) / (2 * eps), fy = (ep.y - em.y) / (2 * eps);
          const double fq = (ep.q - em.q) / (2 * eps);
          const std::string where = std::string(cfg.name) + " row " + std::to_string(row + 1) +
                                    " hkl " + std::to_string(int(h[0])) + " " +
                                    std::to_string(int(h[1])) + " " + std::to_string(int(h[2])) +
                                    " segment " + std::to_string(iseg);
          EXPECT_NEAR(der(row, 0), fx, 1e-5 * (1 + std::abs(fx))) << where;
          EXPECT_NEAR(der(row, 1), fy, 1e-5 * (1 + std::abs(fy))) << where;
          EXPECT_NEAR(der(row, 2) + extra_q, fq, 2e-5 * (q + std::abs(fq))) << where;
        };

        check_row(
            DerRows::scale, 1e-6, [](auto& v, double t) { v[P::scale] += t; }, 0);
        check_row(
            DerRows::bfactor, 1e-5, [](auto& v, double t) { v[P::bfactor] += t; }, 0);
        check_row(
            DerRows::mosaicity, 1e-8, [](auto& v, double t) { v[P::mosaicity] += t; }, 0);
        check_row(
            DerRows::mosaicity + 1, 1e-8, [](auto& v, double t) { v[P::mosaicity + 1] += t; }, 0);
        // Detector rows: the absorption derivative holds the plane distance
        // d fixed; ln Q4 is proportional to |d|, so the full change adds
        // Q ln(Q4)/d times the change of d.
        const V3 an = get(base, 46 + 12 * k);
        const V3 dvec = test::add(get(base, P::d0), get(base, 49 + 12 * k));
        const double lnq4_d = std::log(e.out.factors[3]) / test::dotp(dvec, an);
        for (int j = 0; j < 3; ++j) {
          check_row(
              DerRows::shift + j, 1e-4,
              [&](auto& v, double t) {
                set(v, 49 + 12 * k, test::add(get(v, 49 + 12 * k), test::mul(t, lab_axis(j))));
              },
              q * lnq4_d * an[j]);
          check_row(
              DerRows::turn + j, 1e-7,
              [&](auto& v, double t) { turn_vectors(v, 40 + 12 * k, j, t); },
              q * lnq4_d * test::dotp(dvec, test::crossp(lab_axis(j), an)));
        }
        // Rows that move the beam: held at the crystal rotation of the
        // reflection, which a crossing moves with them.
        if (crosses) continue;
        for (int m = 0; m < 2; ++m) {
          const V3 em{prep.ds0[m][0], prep.ds0[m][1], prep.ds0[m][2]};
          check_row(
              DerRows::beam + m, 1e-7,
              [&](auto& v, double t) {
                set(v, P::s0, test::mul(test::norm(s0), unit(test::add(s0, test::mul(t, em)))));
              },
              0);
        }
        for (int j = 0; j < 3; ++j)
          check_row(
              DerRows::rotation + j, 1e-7,
              [&](auto& v, double t) { turn_vectors(v, P::bstar, j, t); }, 0);
        // Cell rows: sigma is held fixed; its change M2 (x0.dx0)/|x0| adds
        // dQ/dM1 times it.
        for (int c = 0; c < 6; ++c) {
          const DMat3& gm = prep.daa[3 + c];
          const V3 dx0 = test::times(gm, h);
          const double dsigma = base[P::mosaicity + 1] * test::dotp(x0, dx0) / test::norm(x0);
          check_row(
              DerRows::cell + c, 1e-7,
              [&](auto& v, double t) {
                for (int i = 0; i < 9; ++i) v[P::bstar + i] += t * gm[i];
              },
              der(DerRows::mosaicity, 2) * dsigma);
        }
      }
    }
    EXPECT_GE(checked, 6) << cfg.name;
    if (cfg.range) {
      EXPECT_GT(crossing, 0) << cfg.name;
      EXPECT_LT(crossing, checked) << cfg.name;
    }
  }
}

TEST(StillModel, WithoutDerivativesOnlyTheValuesAreWritten) {
  const Image im = make_image();
  const std::vector<double> p = im.predparm();
  const V3 h = near_sphere(p, 3.0).at(0);
  std::vector<double> der(3 * 30, 7.0);
  StillPrediction out;
  ASSERT_EQ(refi_grad({h[0], h[1], h[2]}, 1, -1, p, RefPrep{}, 30, der, out), 0);
  for (int col = 0; col < 3; ++col) {
    EXPECT_NE(der[30 * col], 0.0);
    for (int row = 1; row < 30; ++row) EXPECT_EQ(der[row + 30 * col], 0.0) << row << " " << col;
  }
}

// ---- statuses ----

// A plain image: S0 = (0, 0, 1), A*, B*, C* the unit vectors (x0 = hkl),
// the detector normal along z at 100 mm.
std::vector<double> plain() {
  Image im;
  im.pol = 0.5f;
  auto& d = im.difparm;
  d[DifparmLayout::s0 + 2] = 1.0f;
  d[DifparmLayout::basis] = d[DifparmLayout::basis + 4] = d[DifparmLayout::basis + 8] = 1.0f;
  d[DifparmLayout::mosaicity] = 0.01f;
  d[DifparmLayout::air] = 0.001f;
  d[DifparmLayout::sensor] = 0.5f;
  d[DifparmLayout::scale] = 1.0f;
  im.orgx = im.orgy = 500.0f;
  im.dist = 100.0f;
  im.ed = identity3<float>();
  im.segments = {DetectorSegment{}};
  return im.predparm();
}

TEST(StillModel, EveryStatusIsReached) {
  struct Case {
    const char* what;
    std::function<void(std::vector<double>&)> change;
    V3 h;
    int32_t iseg;
    int32_t status;
    int filled;  // factors formed before the failing test
  };
  auto range = [](std::vector<double>& p, double dphi, const V3& axis) {
    p[P::dphi] = dphi;
    set(p, P::axis, axis);
  };
  // With S0 = (0, 3, 4) and a half range of 90 degrees about z, (a, 0, b)
  // turns into (~0, a, b) at the second end and (~0, -a, b) at the first.
  const auto half_turns = [&](std::vector<double>& p) {
    range(p, 180.0, {0, 0, 1});
    set(p, P::s0, {0, 3, 4});
  };
  const V3 h{0.3, 0.1, -0.05};
  const std::vector<Case> cases = {
      {"success", [](auto&) {}, h, 1, 0, 6},
      {"segment 0", [](auto&) {}, h, 0, kStillBadSegment, 0},
      {"segment NSEG + 1", [](auto&) {}, h, 2, kStillBadSegment, 0},
      {"mosaicity 1", [](auto& p) { p[P::mosaicity] = 1e-10; }, h, 1, kStillBadMosaicity, 0},
      {"mosaicity 2", [](auto& p) { p[P::mosaicity + 1] = -1e-9; }, h, 1, kStillBadMosaicity, 0},
      {"scale", [](auto& p) { p[P::scale] = 0.0; }, h, 1, kStillBadScale, 0},
      {"no beam", [](auto& p) { p[P::s0 + 2] = 9e-11; }, h, 1, kStillNoBeam, 0},
      {"beyond the limiting sphere", [](auto&) {}, {0.0, 0.0, -2.0}, 1, kStillUnreachable, 0},
      {"along the beam", [](auto&) {}, {0.0, 0.0, -0.5}, 1, kStillUnreachable, 0},
      {"first end along the beam", half_turns, {-0.75, 0.0, 1.0}, 1, kStillFirstEnd, 0},
      {"second end along the beam", half_turns, {-0.75, 0.0, -1.0}, 1, kStillSecondEnd, 0},
      // S0 + (1, 0, -1) = (1, 0, 0) lies in the segment plane.
      {"parallel to the segment", [](auto&) {}, {1.0, 0.0, -1.0}, 1, kStillNoBeam, 0},
      // A lattice vector far below the resolution of S0: S rounds to S0.
      {"along the incident beam",
       [](auto& p) {
         set(p, P::s0, {0.48, 0.6, 0.64});
       },
       {1e-20, 2e-20, -1e-20},
       1,
       kStillBackscatter,
       0},
      {"on the rotation axis",
       [&](auto& p) {
         range(p, 1.0, {0, 0, 1});
         set(p, P::s0, {1, 0, 0});
       },
       {0.0, 0.0, 0.3},
       1,
       kStillNearAxis,
       1},
      {"plane normal along the beam",
       [](auto& p) {
         set(p, P::polpla, {0, 0, 1});
       },
       h, 1, kStillPolarisation1, 2},
      // |P2|^2 = |P1|^2 |S0|^2 underflows while |P1|^2 does not.
      {"second polarisation normal",
       [](auto& p) {
         set(p, P::s0, {0, 0, 2e-10});
         set(p, P::polpla, {1e-143, 0, 1});
       },
       {0.6e-10, 0.2e-10, -0.1e-10},
       1,
       kStillPolarisation2,
       2},
      {"air", [](auto& p) { p[P::air] = 1.0; }, h, 1, kStillAirAbsorption, 3},
      {"B-factor", [](auto& p) { p[P::bfactor] = 1000.0; }, h, 1, kStillBFactor, 5},
      {"too weak", [](auto& p) { p[P::scale] = 1e-13; }, h, 1, kStillTooWeak, 6},
  };
  for (const Case& c : cases) {
    std::vector<double> p = plain();
    c.change(p);
    const Eval e = evaluate(p, c.h, c.iseg);
    EXPECT_EQ(e.status, c.status) << c.what;
    for (int i = 0; i < 6; ++i) {
      if (i < c.filled)
        EXPECT_TRUE(std::isfinite(e.out.factors[i])) << c.what << " factor " << i;
      else
        EXPECT_EQ(e.out.factors[i], 0.0) << c.what << " factor " << i;
    }
    const bool values = c.status == 0 || c.status == kStillTooWeak;
    for (int col = 0; col < 3; ++col)
      EXPECT_EQ(e.der[DerRows::count * col] != 0.0, values) << c.what;
    // pfrac and zeta: 0 until the recorded fraction is formed, finite after.
    EXPECT_TRUE(std::isfinite(e.out.pfrac) && std::isfinite(e.out.zeta)) << c.what;
    if (c.filled == 0) {
      EXPECT_EQ(e.out.pfrac, 0.0) << c.what;
      EXPECT_EQ(e.out.zeta, 0.0) << c.what;
    }
  }
}

// A reflection on the rotation axis does not move relative to the sphere:
// no recorded fraction, and its relative fraction is 0, not 0/0.
TEST(StillModel, ReflectionOnTheRotationAxisHasNoFraction) {
  std::vector<double> p = plain();
  p[P::dphi] = 1.0;
  set(p, P::axis, {0, 0, 1});
  set(p, P::s0, {1, 0, 0});
  const Eval e = evaluate(p, {0.0, 0.0, 0.3}, 1);
  EXPECT_EQ(e.status, kStillNearAxis);
  EXPECT_EQ(e.out.factors[0], 0.0);
  EXPECT_EQ(e.out.pfrac, 0.0);
  EXPECT_EQ(e.out.zeta, 0.0);
}

// With S0 = (1, 3, 4) and a half range of 90 degrees about z, x0 = (1, 0, -1)
// turns into (~0, 1, -1), which lies exactly on the sphere (t = 0 at the
// second end, the end chosen). Its derivatives are finite and are the limit
// of those of reflections next to it.
TEST(StillModel, ReflectionOnTheSphereAtAnEndOfTheRange) {
  std::vector<double> p = plain();
  p[P::dphi] = 180.0;
  set(p, P::axis, {0, 0, 1});
  set(p, P::s0, {1, 3, 4});
  RefPrep prep;
  ASSERT_EQ(refprep("CELL", 1, {1, 3, 4}, identity3<double>(), prep), 6);
  const Eval on = evaluate(p, {1.0, 0.0, -1.0}, 1, 6, prep);
  ASSERT_EQ(on.status, 0);
  EXPECT_NEAR(on.out.factors[0], 0.5, 1e-12);  // (erf(0) - erf(t1))/2 with t1 << 0
  for (double d : on.der) EXPECT_TRUE(std::isfinite(d));
  for (const double step : {1e-10, -1e-10}) {
    const Eval next = evaluate(p, {1.0, 0.0, -1.0 + step}, 1, 6, prep);
    ASSERT_EQ(next.status, 0);
    for (int row = 1; row < DerRows::count; ++row)
      EXPECT_NEAR(on.der[row + 2 * DerRows::count], next.der[row + 2 * DerRows::count],
                  1e-4 * (1.0 + std::abs(on.der[row + 2 * DerRows::count])))
          << "row " << row + 1 << " step " << step;
  }
}

TEST(StillModelDeathTest, SizesThatDoNotFit) {
  const std::vector<double> p = plain();
  std::vector<double> der(3 * 21);
  StillPrediction out;
  EXPECT_EXIT(
      (test::stdout_to_stderr(), refi_grad({0.3, 0.1, -0.05}, 1, 0, p, RefPrep{}, 21, der, out)),
      testing::ExitedWithCode(kFatalStatus), "ARRAY SIZES DO NOT MATCH IN \"REFI_GRAD\"");
  const std::vector<double> short_p(p.begin(), p.end() - 1);
  der.resize(3 * 22);
  EXPECT_EXIT((test::stdout_to_stderr(),
               refi_grad({0.3, 0.1, -0.05}, 1, -1, short_p, RefPrep{}, 22, der, out)),
              testing::ExitedWithCode(kFatalStatus), "ARRAY SIZES DO NOT MATCH IN \"REFI_GRAD\"");
}

}  // namespace
}  // namespace zirp
