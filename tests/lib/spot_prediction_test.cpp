// Beam normals, rotation generators and cell matrices, the crystal rotation
// of an exposure with a rotation range, and the diffracted beam with its
// derivatives. The derivatives are checked against central differences of
// the diffracted beam from an independent still construction, perturbing
// the geometry exactly as the solver applies its shifts.
#include "lib/spot_prediction.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "diffraction_fixture.hpp"

namespace zirp {
namespace {

using test::M3;
using test::V3;

V3 unit(V3 v) { return test::mul(1.0 / test::norm(v), v); }

void expect_vec_near(const DVec3& a, const V3& b, double tol, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol) << what << " component " << i;
}

TEST(SpotPrediction, BeamNormalsFollowTheSmallestComponent) {
  struct Case {
    V3 s0, e1, e2;
  };
  const double r13 = std::sqrt(13.0), r182 = std::sqrt(182.0);
  const std::vector<Case> cases = {
      {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}},
      {{0, 0, -2}, {0, -1, 0}, {-1, 0, 0}},
      {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
      {{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}},
      {{1, 1, 1}, {0, 1 / std::sqrt(2.0), -1 / std::sqrt(2.0)}, unit({-2, 1, 1})},
      {{3, 2, 1}, {2 / r13, -3 / r13, 0}, {3 / r182, 2 / r182, -13 / r182}},
      {{2, 1, 3}, {-3 / r13, 0, 2 / r13}, {2 / r182, -13 / r182, 3 / r182}},
  };
  const DMat3 bstar = identity3<double>();
  for (const Case& c : cases) {
    RefPrep p;
    ASSERT_EQ(refprep("BEAM", 1, c.s0, bstar, p), 0);
    expect_vec_near(p.ds0[0], c.e1, 1e-15, "e1");
    expect_vec_near(p.ds0[1], c.e2, 1e-15, "e2");
  }
  RefPrep p;
  EXPECT_EQ(refprep(" CELL", 1, {0, 0, 0}, bstar, p), -1);
}

// The cell matrices of each crystal system, columns (d a*, d b*, d c*).
std::vector<M3> cell_matrices(int ics, const M3& b) {
  const V3 a = test::col(b, 0), bb = test::col(b, 1), c = test::col(b, 2), o{0, 0, 0};
  using test::from_cols;
  switch (ics) {
    case 1:
      return {from_cols(a, o, o),  from_cols(bb, a, o), from_cols(c, o, a),
              from_cols(o, bb, o), from_cols(o, c, bb), from_cols(o, o, c)};
    case 2:
      return {from_cols(a, o, o), from_cols(bb, a, o), from_cols(o, bb, o), from_cols(o, o, c)};
    case 3:
      return {from_cols(a, o, o), from_cols(c, o, a), from_cols(o, bb, o), from_cols(o, o, c)};
    case 4:
      return {from_cols(a, o, o), from_cols(o, bb, o), from_cols(o, o, c)};
    case 5:
    case 7:
      return {from_cols(a, bb, o), from_cols(o, o, c)};
    case 6: {
      const V3 m = test::mul(1.0 / 3.0, test::add(test::add(a, bb), c));
      return {from_cols(test::sub(a, m), test::sub(bb, m), test::sub(c, m)), from_cols(m, m, m)};
    }
    case 8:
      return {from_cols(a, bb, c)};
    default:
      return {};
  }
}

const M3 kBasis = test::compose(
    test::rotation({0.3, -0.5, 0.8}, 37.0),
    test::from_cols({0.021, 0.001, -0.002}, {0.002, 0.018, 0.001}, {-0.001, 0.003, 0.015}));

TEST(SpotPrediction, CellParametersPerCrystalSystem) {
  const V3 s0{0.01, -0.02, 1.0};
  for (int ics = 0; ics <= 9; ++ics) {
    RefPrep p;
    const int expected =
        (ics >= 1 && ics <= 8) ? std::vector<int>{6, 4, 4, 3, 2, 2, 2, 1}[ics - 1] : 0;
    EXPECT_EQ(ncs(ics), expected);
    EXPECT_EQ(refprep(" BEAM ORIENTATION CELL", ics, s0, kBasis, p), expected) << "ics " << ics;
    const auto mats = cell_matrices(ics, kBasis);
    ASSERT_EQ(static_cast<int>(mats.size()), expected);
    for (int c = 0; c < expected; ++c)
      for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(p.daa[3 + c][i], mats[c][i], 1e-17) << ics << " " << c;
    // Without the word CELL there are no cell parameters.
    EXPECT_EQ(refprep(" BEAM ORIENTATION", ics, s0, kBasis, p), 0);
  }
  // A cubic crystal has one parameter, which scales all three vectors.
  RefPrep p;
  ASSERT_EQ(refprep("CELL", 8, s0, kBasis, p), 1);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(p.daa[3][i], kBasis[i]);
}

TEST(SpotPrediction, CrystalRotationOfAnExposure) {
  const V3 s0{0, 0, 1};
  const V3 axis{0, 1, 0};
  const DMat3 bstar = identity3<double>();
  // A point on the sphere, turned 0.3 degrees away from it about the axis.
  const auto on = test::still_construction(s0, {0.3, 0.1, -0.05});
  ASSERT_TRUE(on);
  const V3 on_sphere = test::sub(on->s, s0);
  const V3 h = test::times(test::rotation(axis, 0.3), on_sphere);

  // A still, and a range of 0.001 degree or less, do not rotate.
  for (const double dphi : {0.0, 0.001}) {
    const DMat3 r = p_ewald(axis, dphi, h, s0, bstar);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(r[i], identity3<double>()[i]);
  }

  auto tau_at = [&](double deg) {
    return test::still_construction(s0, test::times(test::rotation(axis, deg), h))->tau;
  };
  // Crossing the sphere: the zero of the Ewald distance interpolated
  // linearly between the two ends.
  {
    const double dphi = 1.0, t1 = tau_at(-0.5), t2 = tau_at(0.5);
    ASSERT_LT(t1 * t2, 0.0);
    const double phi0 = (0.5 - t2 / (t2 - t1)) * dphi;
    EXPECT_NEAR(phi0, -0.3, 0.02);
    const DMat3 r = p_ewald(axis, dphi, h, s0, bstar);
    const M3 want = test::rotation(axis, phi0);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(r[i], want[i], 1e-12);
  }
  // Not crossing: the end nearer to the sphere.
  {
    const double dphi = 0.4, t1 = tau_at(-0.2), t2 = tau_at(0.2);
    ASSERT_GT(t1 * t2, 0.0);
    ASSERT_LT(std::abs(t1), std::abs(t2));
    const DMat3 r = p_ewald(axis, dphi, h, s0, bstar);
    const M3 want = test::rotation(axis, -0.2);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(r[i], want[i], 1e-12);
  }
  // Rotation about the beam leaves the Ewald distance unchanged: equal
  // values choose +dphi/2.
  {
    const DMat3 r = p_ewald(s0, 2.0, {0.2, 0.1, -0.1}, s0, bstar);
    const M3 want = test::rotation(s0, 1.0);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(r[i], want[i], 1e-12);
  }
}

// Central differences of S over every parameter, perturbed as the solvers
// apply their shifts: the beam moved along e_i and rescaled to its length,
// the basis turned by a small rotation about a laboratory axis, the basis
// plus a multiple of a cell matrix.
TEST(SpotPrediction, GradientsMatchFiniteDifferencesForEveryCrystalSystem) {
  const V3 s0 = test::mul(1.0 / 0.98, unit({0.004, -0.003, 1.0}));
  const std::vector<V3> indices = {{3, -4, 7}, {-10, 2, 5}, {6, 9, -12}, {1, 1, 1}, {-2, 15, 3}};
  const std::vector<M3> rotations = {test::rotation({1, 0, 0}, 0.0),
                                     test::rotation({0.2, 1.0, -0.1}, 0.4)};
  const double eb = 1e-6, er = 1e-6, ec = 1e-6;
  for (int ics = 1; ics <= 8; ++ics) {
    RefPrep prep;
    const int ncell = refprep("CELL", ics, s0, kBasis, prep);
    ASSERT_EQ(ncell, ncs(ics));
    const auto mats = cell_matrices(ics, kBasis);
    for (const M3& rotc : rotations) {
      for (const V3& h : indices) {
        BeamDerivatives ds;
        if (gradients(ncell, h, rotc, kBasis, prep, s0, ds) != 0) continue;
        auto beam_at = [&](const V3& beam, const M3& basis) {
          return test::still_construction(beam, test::times(rotc, test::times(basis, h)))->s;
        };
        expect_vec_near(ds[0], beam_at(s0, kBasis), 1e-12, "S");
        auto check = [&](int slot, const V3& plus, const V3& minus, double step) {
          const V3 fd = test::mul(0.5 / step, test::sub(plus, minus));
          const double scale = 1.0 + test::norm(fd);
          for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(ds[slot][i], fd[i], 2e-6 * scale)
                << "ics " << ics << " slot " << slot << " h " << h[0] << " " << h[1] << " " << h[2];
        };
        for (int m = 0; m < 2; ++m) {
          const V3 e{prep.ds0[m][0], prep.ds0[m][1], prep.ds0[m][2]};
          auto moved = [&](double t) {
            const V3 b = test::add(s0, test::mul(t, e));
            return test::mul(test::norm(s0) / test::norm(b), b);
          };
          check(1 + m, beam_at(moved(eb), kBasis), beam_at(moved(-eb), kBasis), eb);
        }
        for (int m = 0; m < 3; ++m) {
          V3 axis{0, 0, 0};
          axis[m] = 1.0;
          const double deg = std::asin(er) * 180.0 / M_PI;
          check(3 + m, beam_at(s0, test::compose(test::rotation(axis, deg), kBasis)),
                beam_at(s0, test::compose(test::rotation(axis, -deg), kBasis)), er);
        }
        for (int c = 0; c < ncell; ++c) {
          M3 plus = kBasis, minus = kBasis;
          for (int i = 0; i < 9; ++i) {
            plus[i] += ec * mats[c][i];
            minus[i] -= ec * mats[c][i];
          }
          check(6 + c, beam_at(s0, plus), beam_at(s0, minus), ec);
        }
      }
    }
  }
}

TEST(SpotPrediction, UnreachablePointsGiveZeroDerivatives) {
  const V3 s0{0, 0, 1};
  RefPrep prep;
  ASSERT_EQ(refprep("CELL", 8, s0, identity3<double>(), prep), 1);
  const DMat3 bstar = {0.1, 0, 0, 0, 0.1, 0, 0, 0, 0.1};
  for (const V3& h : std::vector<V3>{{0, 0, 3}, {0, 0, -4}, {25, 0, 0}, {0, 0, 0}}) {
    BeamDerivatives ds;
    ds.fill({7, 7, 7});
    EXPECT_EQ(gradients(1, h, identity3<double>(), bstar, prep, s0, ds), -1);
    for (const DVec3& d : ds) EXPECT_EQ(d, (DVec3{0, 0, 0}));
  }
  EXPECT_EQ(ewald_distance(s0, {0, 0, 0}), 1000.0);
  EXPECT_EQ(ewald_distance(s0, {0, 0, 0.3}), 1000.0);
  EXPECT_EQ(ewald_distance(s0, {2.5, 0, 0}), 1000.0);
  // A point exactly on the sphere: distance 0, S0 + r itself.
  const V3 s5{0, 0, 5};
  EXPECT_EQ(ewald_distance(s5, {3, 0, -1}), 0.0);
  BeamDerivatives ds;
  ASSERT_EQ(gradients(0, {3, 0, -1}, identity3<double>(), identity3<double>(), prep, s5, ds), 0);
  expect_vec_near(ds[0], {3, 0, 4}, 1e-14, "S on the sphere");
}

}  // namespace
}  // namespace zirp
