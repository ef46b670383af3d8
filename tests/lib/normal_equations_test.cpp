// The packed solver against a dense long-double elimination, its rank
// decisions, and the two solve-and-apply steps of the geometry refinement
// against shifts computed by hand.
#include "lib/normal_equations.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "diffraction_fixture.hpp"
#include "lib/fatal.hpp"
#include "lib/refinement_vector.hpp"
#include "test_support.hpp"

namespace zirp {
namespace {

using test::M3;
using test::V3;

// Walks the upper triangle only (i <= j), so m must be square and symmetric; whatever stands below
// the diagonal is dropped silently.
std::vector<double> pack(const std::vector<std::vector<double>>& m) {
  const int n = static_cast<int>(m.size());
  std::vector<double> a(packed_size(n));
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i) a[packed_index(i, j)] = m[i][j];
  return a;
}

// Gaussian elimination with partial pivoting in long double.
std::vector<long double> dense_solve(std::vector<std::vector<long double>> m,
                                     std::vector<long double> b) {
  // Both arguments are taken by value, so the elimination destroys copies and a caller can solve
  // again with the same matrix. The matrix must be nonsingular: pivots are divided by without a
  // zero test.
  const int n = static_cast<int>(b.size());
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
    std::swap(m[c], m[p]);
    std::swap(b[c], b[p]);
    for (int r = c + 1; r < n; ++r) {
      const long double f = m[r][c] / m[c][c];
      // Starting at k = c is enough, since entries left of column c were already eliminated and
      // are not read again.
      for (int k = c; k < n; ++k) m[r][k] -= f * m[c][k];
      b[r] -= f * b[c];
    }
  }
  std::vector<long double> x(n);
  // Back substitution runs from the last row up, because row r needs the x[k] with k > r.
  for (int r = n - 1; r >= 0; --r) {
    long double s = b[r];
    for (int k = r + 1; k < n; ++k) s -= m[r][k] * x[k];
    x[r] = s / m[r][r];
  }
  return x;
}

// The sizes cycle through n = 1..14 and one to three right-hand sides. The column factors 1/3, 1
// and 3 spread the diagonal of A by a factor of about 81, so the solver has to pick pivots among
// unequal diagonals.
TEST(Dgels, MatchesDenseSolveOnRandomPositiveDefiniteSystems) {
  std::mt19937 gen(8);
  std::normal_distribution<double> g(0.0, 1.0);
  for (int trial = 0; trial < 60; ++trial) {
    const int n = 1 + trial % 14, nrhs = 1 + trial % 3;
    // A = J^T J with J of 2n rows, columns of widely different scales.
    std::vector<std::vector<double>> j(2 * n, std::vector<double>(n));
    for (auto& row : j)
      for (int c = 0; c < n; ++c) row[c] = g(gen) * std::pow(3.0, c % 3 - 1);
    std::vector<std::vector<double>> a(n, std::vector<double>(n, 0.0));
    for (const auto& row : j)
      for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) a[r][c] += row[r] * row[c];
    std::vector<double> b(n * nrhs);
    for (double& v : b) v = g(gen);

    // x carries the right-hand sides in and the solutions out, one column of n values after
    // another, so variable i of side c is x[c * n + i]. The copies keep a and b intact for the
    // reference solve.
    std::vector<double> packed = pack(a), x = b;
    ASSERT_EQ(dgels(1e-5, n, nrhs, packed, x), n) << "trial " << trial;
    std::vector<std::vector<long double>> al(n, std::vector<long double>(n));
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) al[r][c] = a[r][c];
    for (int c = 0; c < nrhs; ++c) {
      std::vector<long double> bl(b.begin() + c * n, b.begin() + (c + 1) * n);
      const auto want = dense_solve(al, bl);
      // The relative term covers ordinary values; the absolute 1e-10 keeps the check meaningful
      // for a solution component close to zero.
      for (int i = 0; i < n; ++i)
        EXPECT_NEAR(x[c * n + i], static_cast<double>(want[i]),
                    1e-8 * std::fabs((double)want[i]) + 1e-10)
            << "trial " << trial << " rhs " << c << " variable " << i;
    }
  }
}

// Rank counts the accepted pivots, judged by magnitude (the -4 case has rank 1), and a rejected
// variable comes out as 0. In the tied case, eliminating variable 1 leaves 4 - 4 * 4 / 4 = 0 for
// variable 2, hence x = (8 / 4, 0).
TEST(Dgels, RankDecisions) {
  struct Case {
    std::vector<std::vector<double>> a;
    std::vector<double> b;
    int rank;
    std::vector<double> x;
  };
  const std::vector<Case> cases = {
      // all zero
      {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {1, 2, 3}, 0, {0, 0, 0}},
      // n = 1, either sign, and zero
      {{{4}}, {2}, 1, {0.5}},
      {{{-4}}, {2}, 1, {-0.5}},
      {{{0}}, {2}, 0, {0}},
      // tied largest diagonals: the earlier variable is eliminated first,
      // the later one is then zero and comes out 0
      {{{4, 4}, {4, 4}}, {8, 8}, 1, {2, 0}},
      // a pivot equal to EPS times the largest diagonal is rejected ...
      {{{1, 0}, {0, 1e-5}}, {1, 1}, 1, {1, 0}},
      // ... one just above it is not
      {{{1, 0}, {0, 1.000001e-5}}, {1, 1}, 2, {1, 1 / 1.000001e-5}},
      // the largest diagonal goes first: variable 2, then 1 is rejected
      {{{1e-6, 0}, {0, 1}}, {1, 3}, 1, {0, 3}},
  };
  for (std::size_t t = 0; t < cases.size(); ++t) {
    const Case& c = cases[t];
    std::vector<double> a = pack(c.a), x = c.b;
    EXPECT_EQ(dgels(1e-5, static_cast<int>(c.b.size()), 1, a, x), c.rank) << "case " << t;
    // The tolerance is absolute. For the solution near 1e5 it is smaller than the spacing of
    // doubles there, so that case demands exactly the expected quotient.
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], c.x[i], 1e-12) << "case " << t;
  }
  // Nothing to do for n or nrhs <= 0.
  std::vector<double> a{5}, x{7};
  // The untouched 7 tells this early return from a rank of 0 found by elimination, which would
  // have set x to 0.
  EXPECT_EQ(dgels(1e-5, 0, 1, a, x), 0);
  EXPECT_EQ(dgels(1e-5, 1, 0, a, x), 0);
  EXPECT_EQ(x[0], 7.0);
}

TEST(Dgels, RankDeficientGramMatrixSolvesWithTheTwinAtZero) {
  // Column 3 of J repeats column 1: the normal matrix has rank 3 of 4.
  std::mt19937 gen(3);
  std::normal_distribution<double> g(0.0, 1.0);
  const int n = 4;
  std::vector<std::vector<double>> j(12, std::vector<double>(n));
  for (auto& row : j) {
    for (int c = 0; c < n; ++c) row[c] = g(gen);
    row[2] = row[0];
  }
  std::vector<std::vector<double>> a(n, std::vector<double>(n, 0.0));
  for (const auto& row : j)
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) a[r][c] += row[r] * row[c];
  // Building b as A times a known vector keeps the singular system consistent. Only the sum of the
  // twins is then determined, 1.0 + 0.5 = 1.5: one of them takes it all and the other is 0.
  // Variables 2 and 4 are still recovered individually.
  const std::vector<double> xt{1.0, -2.0, 0.5, 3.0};
  std::vector<double> b(n, 0.0);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) b[r] += a[r][c] * xt[c];
  std::vector<double> packed = pack(a), x = b;
  EXPECT_EQ(dgels(1e-5, n, 1, packed, x), 3);
  EXPECT_TRUE(x[0] == 0.0 || x[2] == 0.0);
  EXPECT_NEAR(x[0] + x[2], xt[0] + xt[2], 1e-9);
  EXPECT_NEAR(x[1], xt[1], 1e-9);
  EXPECT_NEAR(x[3], xt[3], 1e-9);
}

// A refinement vector of one or two segments with an oblique geometry.
std::vector<double> make_refvec(int nseg) {
  const RefvecLayout lay{nseg};
  std::vector<double> v(lay.size(), 0.0);
  put3(v, RefvecLayout::s0, {0.01, -0.02, 1.02});
  // Three perpendicular vectors of equal length 0.02, turned together: the cell stays cubic, as
  // the cubic-cell shifts below require, but no basis vector lies along a coordinate axis.
  const M3 b = test::compose(test::rotation({1, 2, 3}, 20.0),
                             test::from_cols({0.02, 0, 0}, {0, 0.02, 0}, {0, 0, 0.02}));
  put33(v, RefvecLayout::bstar, b);
  put3(v, RefvecLayout::d0, {-100.0, -95.0, 120.0});
  const M3 ed = test::rotation({0.1, 0.2, 1.0}, 5.0);
  put33(v, RefvecLayout::ed, ed);
  // Axes and offsets differ from segment to segment, so a shift applied to the wrong segment
  // changes the result.
  for (int k = 0; k < nseg; ++k) {
    put33(v, lay.seg_axes(k), test::compose(ed, test::rotation({1, 0, 0.5}, 1.0 + k)));
    put3(v, lay.seg_offset(k), {0.5 * k, 2.0 + k, -0.1});
  }
  return v;
}

// Reads three consecutive entries from position at; adding 3 * j to the start of a 3x3 block gives
// its j-th vector.
V3 v3(const std::vector<double>& v, int at) { return {v[at], v[at + 1], v[at + 2]}; }

// The rotation of a small-rotation vector: about v/|v| by arcsin |v|.
M3 small_rotation(const V3& v) {
  // The length of v is the sine of the angle, so it must not exceed 1, and test::rotation takes
  // degrees. For v = (0.01, 0, -0.02), |v| is 0.02236 and the angle about 1.281 degrees.
  return test::rotation(v, std::asin(test::norm(v)) * 180.0 / M_PI);
}

void expect_near3(const V3& a, const V3& b, double tol, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol) << what << " component " << i;
}

TEST(Refshft1, NoFreeParameterLeavesTheGeometryUnchanged) {
  const std::vector<double> cur = make_refvec(1);
  RefPrep prep;
  ASSERT_EQ(refprep(" CELL", 4, v3(cur, 3), get33(cur, RefvecLayout::bstar), prep), 3);
  // The matrix and right-hand side are filled with ones, so a solve that ignored the all-zero map
  // would move the geometry and fail the exact comparison below.
  std::vector<double> prop = cur, a(105, 1.0), rhs(14, 1.0);
  const std::array<int32_t, 14> map{};
  EXPECT_EQ(refshft1(map, 3, prep, cur, 0.001, prop, a, rhs), 0.0);
  for (std::size_t i = 0; i < cur.size(); ++i) EXPECT_EQ(prop[i], cur[i]) << "position " << i;
}

TEST(Refshft1, AppliesScaledDampedShiftsToEveryCategory) {
  const std::vector<double> cur = make_refvec(1);
  const V3 s0 = v3(cur, RefvecLayout::s0);
  RefPrep prep;
  ASSERT_EQ(refprep("CELL", 8, s0, get33(cur, RefvecLayout::bstar), prep), 1);

  // Beam, orientation, cubic cell: unit diagonal 2 and damping 0.5 give
  // shift = rhs / (2 * 1.5).
  {
    // A map entry is the 1-based position of that parameter in the packed system, and 0 keeps it
    // fixed. Entries 0-1 are the beam, 2-4 the rotation and 5 the cell scale; the arrays are sized
    // for all 14 parameters, 14 * 15 / 2 = 105.
    std::array<int32_t, 14> map{1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<double> a(105, 0.0), rhs(14, 0.0);
    const std::vector<double> r = {3e-3, -6e-3, 0.03, 0.0, -0.06, 0.015};
    for (int i = 0; i < 6; ++i) {
      a[packed_index(i, i)] = 2.0;
      rhs[i] = r[i];
    }
    std::vector<double> prop = cur;
    const double step = refshft1(map, 1, prep, cur, 0.5, prop, a, rhs);
    // The returned step is the largest |rhs| / sqrt(diagonal), taken before damping: here 0.06 /
    // sqrt(2), from the fifth parameter.
    EXPECT_NEAR(step, 0.06 / std::sqrt(2.0), 1e-15);
    std::vector<double> s(6);
    for (int i = 0; i < 6; ++i) s[i] = r[i] / 3.0;
    const V3 e1{prep.ds0[0][0], prep.ds0[0][1], prep.ds0[0][2]};
    const V3 e2{prep.ds0[1][0], prep.ds0[1][1], prep.ds0[1][2]};
    // The two beam shifts act along the directions prepared by refprep. The sum is then rescaled
    // to the length of s0, so only the beam's direction changes.
    const V3 beam = test::add(test::add(s0, test::mul(s[0], e1)), test::mul(s[1], e2));
    expect_near3(v3(prop, RefvecLayout::s0), test::mul(test::norm(s0) / test::norm(beam), beam),
                 1e-14, "beam");
    // Here s = (0.01, 0, -0.02) for the rotation and 0.005 for the scale. The scale is uniform, so
    // scaling before or after the rotation gives the same basis.
    const M3 rot = small_rotation({s[2], s[3], s[4]});
    for (int j = 0; j < 3; ++j)
      expect_near3(v3(prop, RefvecLayout::bstar + 3 * j),
                   test::times(rot, test::mul(1.0 + s[5], v3(cur, RefvecLayout::bstar + 3 * j))),
                   1e-15, "basis");
    expect_near3(v3(prop, RefvecLayout::d0), v3(cur, RefvecLayout::d0), 0.0, "detector");
  }
  // Detector shifts with a coupled x-y block: A = [[4, 2], [2, 9]] scaled
  // to [[1 + l, 1/3], [1/3, 1 + l]].
  {
    std::array<int32_t, 14> map{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3};
    std::vector<double> a(105, 0.0), rhs(14, 0.0);
    a[packed_index(0, 0)] = 4.0;
    a[packed_index(0, 1)] = 2.0;
    a[packed_index(1, 1)] = 9.0;
    a[packed_index(2, 2)] = 16.0;
    rhs[0] = 1.0;
    rhs[1] = -2.0;
    rhs[2] = 4.0;
    // The off-diagonal becomes 2 / (sqrt(4) * sqrt(9)) = 1/3, and damping is added to the scaled
    // unit diagonal only. Solving the 2x2 block by Cramer's rule gives x0 = 0.7027 and x1 =
    // -0.8190.
    const double l = 0.1, p = 1.0 + l, q = 1.0 / 3.0;
    const double r0 = 0.5, r1 = -2.0 / 3.0, det = p * p - q * q;
    const double x0 = (p * r0 - q * r1) / det, x1 = (p * r1 - q * r0) / det;
    // Dividing by the square roots of the diagonals (2, 3, 4) undoes the scaling, giving shifts of
    // about 0.3514, -0.2730 and 0.2273.
    const double s0x = x0 / 2.0, s1x = x1 / 3.0, s2x = (1.0 / p) / 4.0;
    std::vector<double> prop = cur;
    EXPECT_NEAR(refshft1(map, 0, prep, cur, l, prop, a, rhs), 1.0, 1e-15);
    V3 d0 = v3(cur, RefvecLayout::d0);
    // Detector shifts are measured along the detector's own axes in ed, not along the coordinate
    // axes.
    d0 = test::add(d0, test::mul(s0x, v3(cur, RefvecLayout::ed)));
    d0 = test::add(d0, test::mul(s1x, v3(cur, RefvecLayout::ed + 3)));
    d0 = test::add(d0, test::mul(s2x, v3(cur, RefvecLayout::ed + 6)));
    expect_near3(v3(prop, RefvecLayout::d0), d0, 1e-12, "detector origin");
  }
  // A rotation shift of |v|^2 >= 0.99 fails.
  {
    std::array<int32_t, 14> map{0, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<double> a(105, 0.0), rhs(14, 0.0), prop = cur;
    for (int i = 0; i < 3; ++i) a[packed_index(i, i)] = 1.0;
    // With unit diagonal and no damping the rotation vector is (1, 0, 0), so |v|^2 = 1 is over the
    // limit and the step comes back as -1.
    rhs[0] = 1.0;
    EXPECT_EQ(refshft1(map, 0, prep, cur, 0.0, prop, a, rhs), -1.0);
  }
}

TEST(Refshft2, MovesAndTurnsEachRefinedSegment) {
  const std::vector<double> cur = make_refvec(2);
  const RefvecLayout lay{2};
  std::vector<int32_t> map(12, 0);
  // Each segment has six map entries and numbers its own free parameters from 1, so segment 2
  // restarts at 1. Its packed 6x6 triangle takes 21 values, which is why its matrix begins at
  // a[21] and its right-hand side at rhs[6].
  for (int i = 0; i < 6; ++i) map[6 + i] = i + 1;
  std::vector<double> a(42, 0.0), rhs(12, 0.0), prop = cur;
  // The damping has to be the single-precision 0.001 widened to double. The double literal differs
  // by about 5e-11, which would move a shift of 0.2 by about 1e-11, far beyond the 1e-14
  // tolerance.
  const double damp = 1.0 + static_cast<double>(0.001f);
  const std::vector<double> s = {0.1, -0.2, 0.05, 0.001, -0.002, 0.0005};
  const std::vector<double> diag = {4, 9, 1, 16, 25, 4};
  for (int i = 0; i < 6; ++i) {
    a[21 + packed_index(i, i)] = diag[i];
    // The right-hand side is built backwards from the wanted shifts: dividing by the damped
    // diagonal returns exactly s up to rounding.
    rhs[6 + i] = s[i] * diag[i] * damp;
  }
  const double step = refshft2(2, map, cur, prop, a, rhs);

  V3 delta{0, 0, 0};
  for (int j = 0; j < 3; ++j)
    delta = test::add(delta, test::mul(s[j], v3(cur, RefvecLayout::ed + 3 * j)));
  expect_near3(v3(prop, lay.seg_offset(1)), test::add(v3(cur, lay.seg_offset(1)), delta), 1e-14,
               "offset");
  const M3 rot = small_rotation({s[3], s[4], s[5]});
  for (int j = 0; j < 3; ++j)
    expect_near3(v3(prop, lay.seg_axes(1) + 3 * j),
                 test::times(rot, v3(cur, lay.seg_axes(1) + 3 * j)), 1e-14, "axes");
  const V3 d = test::add(v3(cur, RefvecLayout::d0), v3(cur, lay.seg_offset(1)));
  // The step is the root of the larger of two squares: the offset shift relative to the segment's
  // distance, 0.0525 / 32740 = 1.6e-6, and the rotation vector, 5.25e-6. The rotation wins here,
  // giving about 0.00229.
  const double m = std::max(test::dotp(delta, delta) / test::dotp(d, d),
                            s[3] * s[3] + s[4] * s[4] + s[5] * s[5]);
  EXPECT_NEAR(step, std::sqrt(m), 1e-14);
  // Segment 1 has no free parameter and stays as it was.
  for (int i = lay.seg_axes(0); i < lay.seg_axes(1); ++i) EXPECT_EQ(prop[i], cur[i]);
}

TEST(NormalEquationsDeathTest, ParameterMapsWithGapsEndTheProcess) {
  const std::vector<double> cur = make_refvec(2);
  RefPrep prep;
  ASSERT_EQ(refprep("", 1, v3(cur, 3), get33(cur, RefvecLayout::bstar), prep), 0);
  auto global = [&] {
    // Position 2 is absent between 1 and 3, so the numbering has a gap.
    std::array<int32_t, 14> map{1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<double> a(105, 1.0), rhs(14, 1.0), prop = cur;
    refshft1(map, 0, prep, cur, 0.001, prop, a, rhs);
  };
  auto segments = [&] {
    // Segment 1 is numbered correctly; segment 2 starts at 2 without a 1, so the check has to be
    // made for each segment separately.
    std::vector<int32_t> map{1, 2, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0};
    std::vector<double> a(42, 1.0), rhs(12, 1.0), prop = cur;
    refshft2(2, map, cur, prop, a, rhs);
  };
  // The death test matches its pattern against stderr only, so stdout is redirected first, inside
  // the child process, by the left side of the comma.
  EXPECT_EXIT((test::stdout_to_stderr(), global()), testing::ExitedWithCode(kFatalStatus),
              "^  !!! ERROR !!! ASSERT VIOLATION \"REFSHFT1\"\n");
  EXPECT_EXIT((test::stdout_to_stderr(), segments()), testing::ExitedWithCode(kFatalStatus),
              "^  !!! ERROR !!! ASSERT VIOLATION \"REFSHFT2\"\n");
}

}  // namespace
}  // namespace zirp
