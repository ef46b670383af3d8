// Cells and bases: round trips over random cells, checks against the metric
// tensor computed here in double precision, the edge cases of impossible
// cells, the crystal-system constraints and the orientation of a reciprocal
// basis.
#include "lib/unit_cell.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace zirp {
namespace {

constexpr double kRad = 3.14159265358979323846 / 180.0;

// Metric tensor G(i, j) = e_i . e_j of a cell, in double precision.
std::array<double, 9> metric_tensor(const Cell& c) {
  // Elements 3, 4 and 5 of a cell are alpha, beta and gamma, each lying between the other two
  // edges: alpha goes with b and c, beta with a and c, gamma with a and b.
  const double ca = std::cos(c[3] * kRad), cb = std::cos(c[4] * kRad), cg = std::cos(c[5] * kRad);
  return {c[0] * c[0],      c[0] * c[1] * cg, c[0] * c[2] * cb, c[0] * c[1] * cg, c[1] * c[1],
          c[1] * c[2] * ca, c[0] * c[2] * cb, c[1] * c[2] * ca, c[2] * c[2]};
}

double det3d(const std::array<double, 9>& m) {
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
         m[2] * (m[3] * m[7] - m[4] * m[6]);
}

std::array<double, 9> inverse3d(const std::array<double, 9>& m) {
  const double d = det3d(m);
  std::array<double, 9> r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Taking the indices cyclically builds the sign of each cofactor into the difference, so no
      // alternating sign is needed. Storing at 3 * j + i transposes the cofactors, as the inverse
      // requires. The determinant must not be zero.
      const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      r[3 * j + i] = (m[3 * i1 + j1] * m[3 * i2 + j2] - m[3 * i1 + j2] * m[3 * i2 + j1]) / d;
    }
  }
  return r;
}

// Cell constants of a metric tensor.
Cell cell_of_metric(const std::array<double, 9>& g) {
  // The diagonal holds squared edges. Each off-diagonal element divided by its two edges is the
  // cosine of the angle between them.
  const double a = std::sqrt(g[0]), b = std::sqrt(g[4]), c = std::sqrt(g[8]);
  return {static_cast<float>(a),
          static_cast<float>(b),
          static_cast<float>(c),
          static_cast<float>(std::acos(g[5] / (b * c)) / kRad),
          static_cast<float>(std::acos(g[2] / (a * c)) / kRad),
          static_cast<float>(std::acos(g[1] / (a * b)) / kRad)};
}

// Edges are compared relative to their length, because direct and reciprocal edges differ by
// orders of magnitude; angles get an absolute tolerance in degrees.
void expect_cell_near(const Cell& got, const Cell& want, double rel_len, double deg) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], rel_len * want[i]) << "edge " << i;
  for (int i = 3; i < 6; ++i) EXPECT_NEAR(got[i], want[i], deg) << "angle " << i;
}

// Random cells whose angles can close, with some margin.
std::vector<Cell> random_cells(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> len(5.0f, 300.0f), ang(35.0f, 145.0f);
  std::vector<Cell> out;
  while (static_cast<int>(out.size()) < n) {
    Cell c{len(rng), len(rng), len(rng), ang(rng), ang(rng), ang(rng)};
    const auto g = metric_tensor(c);
    // The ratio is the squared volume of a cell with the same angles and unit edges. Three right
    // angles give 1; 60, 60, 170 gives about -0.96 and cannot close. The margin of 0.05 keeps out
    // nearly flat cells, where rounding errors grow too large for the tolerances.
    if (det3d(g) / (g[0] * g[4] * g[8]) < 0.05) continue;
    out.push_back(c);
  }
  return out;
}

Mat3 transpose(const Mat3& m) { return {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]}; }

TEST(UnitCell, SetmatGramMatrixAndMetricRoundTrip) {
  for (const Cell& c : random_cells(300, 7)) {
    const Basis b = setmat(c);
    const auto g = metric_tensor(c);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        // setmat stores each basis vector in three consecutive elements, so this is the dot
        // product of vectors i and j. It is summed in double precision, and the tolerance scales
        // with the lengths of the two vectors.
        const double dot = double(b[3 * i]) * b[3 * j] + double(b[3 * i + 1]) * b[3 * j + 1] +
                           double(b[3 * i + 2]) * b[3 * j + 2];
        EXPECT_NEAR(dot, g[3 * i + j], 2e-5 * std::sqrt(g[4 * i] * g[4 * j]));
      }
    }
    EXPECT_EQ(b[1], 0.0f);  // a in the x-z plane, c along z
    EXPECT_EQ(b[6], 0.0f);
    EXPECT_EQ(b[7], 0.0f);
    EXPECT_GT(b[0], 0.0f);
    Cell back;
    // metric reads its vectors from elements i, i + 3 and i + 6, while setmat stores them
    // consecutively, hence the transposition.
    ASSERT_EQ(metric(transpose(b), back), 0);
    expect_cell_near(back, c, 1e-5, 2e-3);
  }
}

TEST(UnitCell, InvcelAgainstInverseMetricAndTwiceRoundTrip) {
  for (const Cell& c : random_cells(300, 11)) {
    const ReciprocalCell r = invcel(c);
    const auto g = metric_tensor(c);
    const Cell want = cell_of_metric(inverse3d(g));
    expect_cell_near(r.rcell, want, 1e-5, 2e-3);
    // The determinant of the metric tensor is the square of the cell volume.
    EXPECT_NEAR(r.volume, std::sqrt(det3d(g)), 1e-5 * std::sqrt(det3d(g)));
    const ReciprocalCell back = invcel(r.rcell);
    // Two conversions add up their rounding errors, so the edges get twice the tolerance of a
    // single one. The product of direct and reciprocal volume must be 1.
    expect_cell_near(back.rcell, c, 2e-5, 2e-3);
    EXPECT_NEAR(double(back.volume) * r.volume, 1.0, 5e-5);
  }
}

TEST(UnitCell, ImpossibleCellsGiveZeroBasisAndMinusOnes) {
  struct Case {
    Cell cell;
    bool possible;
  };
  // The limits 1 and 179 degrees are themselves accepted, while 0.999 and 179.001 are not. Edges
  // must be positive. The last cell has permitted angles that cannot close, since 170 exceeds 60 +
  // 60.
  const Case cases[] = {
      {{10, 20, 30, 1, 90, 90}, true},       {{10, 20, 30, 90, 179, 90}, true},
      {{10, 20, 30, 0.999f, 90, 90}, false}, {{10, 20, 30, 90, 90, 179.001f}, false},
      {{0, 20, 30, 90, 90, 90}, false},      {{10, 20, -1, 90, 90, 90}, false},
      {{10, 20, 30, 60, 60, 170}, false},
  };
  for (const Case& k : cases) {
    const Basis b = setmat(k.cell);
    bool zero = true;
    for (float x : b) zero = zero && x == 0.0f;
    EXPECT_EQ(zero, !k.possible) << k.cell[3] << " " << k.cell[4] << " " << k.cell[5];
    if (!k.possible) {
      const ReciprocalCell r = invcel(k.cell);
      for (float x : r.rcell) EXPECT_EQ(x, -1.0f);
      EXPECT_EQ(r.volume, -1.0f);
    }
  }
  const Basis d = setmat({10, 20, 30, 90, 90, 90});
  EXPECT_FLOAT_EQ(d[0], 10.0f);
  EXPECT_FLOAT_EQ(d[4], 20.0f);
  EXPECT_FLOAT_EQ(d[8], 30.0f);
  // Only near zero, not exactly, because the cosine of 90 degrees does not come out as an exact
  // zero in floating point. The tolerance is scaled by the longest edge.
  for (int i : {1, 2, 3, 5, 6, 7}) EXPECT_NEAR(d[i], 0.0f, 2e-6f * 30);
}

TEST(UnitCell, InvcelSnapsAnglesNearWholeDegrees) {
  const ReciprocalCell cubic = invcel({10, 10, 10, 90, 90, 90});
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(cubic.rcell[i], 0.1f);
  for (int i = 3; i < 6; ++i) EXPECT_EQ(cubic.rcell[i], 90.0f);
  EXPECT_NEAR(cubic.volume, 1000.0f, 1e-3f);
  // beta* = 180 - beta for a monoclinic cell.
  EXPECT_EQ(invcel({10, 20, 30, 90, 90.0005f, 90}).rcell[4], 90.0f);
  // The two cells bracket the snapping limit: 90.0005 would give 89.9995 and becomes 90, while
  // 90.002 gives 89.998 and is kept.
  const float kept = invcel({10, 20, 30, 90, 90.002f, 90}).rcell[4];
  EXPECT_NE(kept, 90.0f);
  EXPECT_NEAR(kept, 89.998f, 1e-4f);
}

TEST(UnitCell, MetricFailures) {
  Cell c;
  // rows (1,0,0), (1,0,0), (0,0,1): gamma's cosine is 1
  EXPECT_EQ(metric({1, 1, 0, 0, 0, 0, 0, 0, 1}, c), -1);
  // On failure the edges are still filled in, but all three angles are set to zero.
  EXPECT_EQ(c[0], 1.0f);
  EXPECT_EQ(c[3], 0.0f);
  EXPECT_EQ(c[4], 0.0f);
  EXPECT_EQ(c[5], 0.0f);
  // a zero row
  EXPECT_EQ(metric({1, 0, 0, 0, 1, 0, 0, 0, 0}, c), -1);
  EXPECT_EQ(c[2], 0.0f);
  EXPECT_EQ(metric({1, 0, 0, 0, 2, 0, 0, 0, 3}, c), 0);
  EXPECT_FLOAT_EQ(c[1], 2.0f);
  EXPECT_FLOAT_EQ(c[3], 90.0f);
}

TEST(UnitCell, NormcellConstraints) {
  // The values are chosen so that each average shows: (50 + 52) / 2 = 51, (50 + 52 + 56) / 3 = 158
  // / 3 and (89 + 91 + 93) / 3 = 91. Codes outside 1 to 8 must return the cell unchanged, as code
  // 1 does.
  const Cell c = {50, 52, 56, 89, 91, 93};
  struct Case {
    int32_t ics;
    Cell want;
  };
  const Case cases[] = {
      {1, c},
      {0, c},
      {9, c},
      {-3, c},
      {2, {50, 52, 56, 90, 90, 93}},
      {3, {50, 52, 56, 90, 91, 90}},
      {4, {50, 52, 56, 90, 90, 90}},
      {5, {51, 51, 56, 90, 90, 90}},
      {6, {158.0f / 3, 158.0f / 3, 158.0f / 3, 91, 91, 91}},
      {7, {51, 51, 56, 90, 90, 120}},
      {8, {158.0f / 3, 158.0f / 3, 158.0f / 3, 90, 90, 90}},
  };
  for (const Case& k : cases) {
    const Cell n = normcell(k.ics, c);
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(n[i], k.want[i]) << "ics " << k.ics << " " << i;
  }
  // In type 3 a beta of exactly 90 comes back as 90.001, while a beta that already differs from 90
  // is kept.
  EXPECT_EQ(normcell(3, {50, 52, 56, 90, 90.0f, 90})[4], 90.001f);
  EXPECT_EQ(normcell(3, {50, 52, 56, 90, 90.5f, 90})[4], 90.5f);
}

// A random rotation from a random unit quaternion, column by column.
Mat3 random_rotation(std::mt19937& rng) {
  // Four independent normal deviates scaled to unit length point in a uniformly random direction,
  // so no rotation is favoured.
  std::normal_distribution<double> n;
  double q[4];
  double s = 0;
  for (double& x : q) {
    x = n(rng);
    s += x * x;
  }
  s = std::sqrt(s);
  const double w = q[0] / s, x = q[1] / s, y = q[2] / s, z = q[3] / s;
  const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z),     2 * (x * z - w * y),
                       2 * (x * y - w * z),     1 - 2 * (x * x + z * z), 2 * (y * z + w * x),
                       2 * (x * z + w * y),     2 * (y * z - w * x),     1 - 2 * (x * x + y * y)};
  Mat3 m;
  for (int i = 0; i < 9; ++i) m[i] = static_cast<float>(r[i]);
  return m;
}

// Matrices are stored by columns, element (i, j) at i + 3 * j. The product applies b first, so
// multiply(u0, s) rotates each basis vector held in s.
Mat3 multiply(const Mat3& a, const Mat3& b) {
  Mat3 c{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) c[i + 3 * j] += a[i + 3 * k] * b[k + 3 * j];
    }
  }
  return c;
}

TEST(UnitCell, UrcellRecoversRotationOfConstrainedCells) {
  // Reciprocal cells obeying each crystal system (gamma* = 60 for hexagonal
  // axes).
  const Cell cells[9] = {
      {},
      {0.021f, 0.034f, 0.027f, 78.0f, 101.0f, 84.0f},
      {0.021f, 0.034f, 0.027f, 90.0f, 90.0f, 71.0f},
      {0.021f, 0.034f, 0.027f, 90.0f, 104.0f, 90.0f},
      {0.021f, 0.034f, 0.027f, 90.0f, 90.0f, 90.0f},
      {0.021f, 0.021f, 0.027f, 90.0f, 90.0f, 90.0f},
      {0.025f, 0.025f, 0.025f, 97.0f, 97.0f, 97.0f},
      {0.021f, 0.021f, 0.012f, 90.0f, 90.0f, 60.0f},
      {0.018f, 0.018f, 0.018f, 90.0f, 90.0f, 90.0f},
  };
  std::mt19937 rng(3);
  // The crystal-system code indexes cells directly, which is why element 0 is an empty filler and
  // the loop starts at 1.
  for (int32_t ics = 1; ics <= 8; ++ics) {
    for (int rep = 0; rep < 20; ++rep) {
      const Mat3 u0 = random_rotation(rng);
      const Basis s = setmat(cells[ics]);
      // These cells already obey their constraints, so imposing them changes nothing and the
      // rotation must come back as it went in. A cell that broke them would be altered, and u0
      // would no longer be the exact answer.
      const OrientedCell o = urcell(ics, multiply(u0, s));
      const auto g = metric_tensor(cells[ics]);
      EXPECT_NEAR(o.volume, std::sqrt(det3d(g)), 1e-4 * std::sqrt(det3d(g))) << ics;
      for (int i = 0; i < 9; ++i) EXPECT_NEAR(o.u[i], u0[i], 2e-5f) << ics;
      expect_cell_near(o.cell, cells[ics], 1e-5, 2e-3);
    }
  }
}

TEST(UnitCell, UrcellEdgeCases) {
  // Standard orientation of an orthorhombic reciprocal cell: U = identity.
  const Cell orth = {0.1f, 0.05f, 0.02f, 90, 90, 90};
  const OrientedCell o = urcell(4, setmat(orth));
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(o.u[i], i % 4 == 0 ? 1.0f : 0.0f, 1e-6f);
  EXPECT_NEAR(o.volume, 0.1f * 0.05f * 0.02f, 1e-9f);
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(o.cell[i], orth[i]);

  // Hexagonal axes: a* and b* averaged, gamma* 60.
  const OrientedCell h = urcell(7, setmat({0.0200f, 0.0204f, 0.01f, 90, 90, 60.5f}));
  // The mean of 0.0200 and 0.0204 is 0.0202. Both edges receive the same number, so the next
  // comparison can be exact, and gamma* moves from 60.5 to 60.
  EXPECT_NEAR(h.cell[0], 0.0202f, 1e-7f);
  EXPECT_EQ(h.cell[1], h.cell[0]);
  EXPECT_EQ(h.cell[5], 60.0f);
  EXPECT_GT(h.volume, 0.0f);

  // Parallel columns, and a zero column.
  EXPECT_EQ(urcell(1, {0.1f, 0, 0, 0.2f, 0, 0, 0, 0, 0.1f}).volume, -1.0f);
  // Vectors that span no volume are reported through a volume of -1.
  EXPECT_EQ(urcell(1, {0.1f, 0, 0, 0, 0, 0, 0, 0, 0.1f}).volume, -1.0f);
}

}  // namespace
}  // namespace zirp
