// The reduced cell: known lattices (P orthorhombic, F and I cubic), the
// successive minima of random lattices found here by brute force, invariance
// under unimodular changes of the input basis, and unknown centring types.
#include "lib/reduced_cell.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "lib/unit_cell.hpp"

namespace zirp {
namespace {

// Reciprocal basis (columns a*, b*, c*) of a real basis given as rows, in
// double precision.
Mat3 reciprocal_of_rows(const double (&r)[3][3]) {
  const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                     r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                     r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
  Mat3 rb;
  for (int n = 0; n < 3; ++n) {
    const double* u = r[(n + 1) % 3];
    const double* v = r[(n + 2) % 3];
    const double c[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                         u[0] * v[1] - u[1] * v[0]};
    for (int x = 0; x < 3; ++x) rb[x + 3 * n] = static_cast<float>(c[x] / det);
  }
  return rb;
}

double row_len(const Mat3& m, int i) {
  return std::sqrt(double(m[i]) * m[i] + double(m[i + 3]) * m[i + 3] + double(m[i + 6]) * m[i + 6]);
}

double row_dot(const Mat3& m, int i, int j) {
  return double(m[i]) * m[j] + double(m[i + 3]) * m[j + 3] + double(m[i + 6]) * m[j + 6];
}

double det_rows(const Mat3& m) {
  return m[0] * (double(m[4]) * m[8] - double(m[7]) * m[5]) -
         m[3] * (double(m[1]) * m[8] - double(m[7]) * m[2]) +
         m[6] * (double(m[1]) * m[5] - double(m[4]) * m[2]);
}

// Coordinates of each row of `br` in the basis `r` (rows): must be integers
// for vectors of the lattice.
void expect_lattice_vectors(const Mat3& br, const double (&r)[3][3], const char* what) {
  // Solve x r = row by the reciprocal basis: x_n = row . rstar_n.
  const Mat3 rs = reciprocal_of_rows(r);
  for (int i = 0; i < 3; ++i) {
    for (int n = 0; n < 3; ++n) {
      const double x = br[i] * double(rs[3 * n]) + br[i + 3] * double(rs[3 * n + 1]) +
                       br[i + 6] * double(rs[3 * n + 2]);
      EXPECT_NEAR(x, std::round(x), 1e-3) << what << " row " << i;
    }
  }
}

TEST(Burger, PrimitiveOrthorhombic) {
  const double r[3][3] = {{10, 0, 0}, {0, 20, 0}, {0, 0, 30}};
  Mat3 br;
  ASSERT_EQ(burger(0, reciprocal_of_rows(r), br), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(row_len(br, i), 10.0 * (i + 1), 1e-4);
    EXPECT_NEAR(std::fabs(br[i + 3 * i]), 10.0 * (i + 1), 1e-4);  // along axis i
  }
  EXPECT_GT(det_rows(br), 0.0);
  EXPECT_NEAR(det_rows(br), 6000.0, 0.1);
}

TEST(Burger, CentredCubicLattices) {
  const double cube[3][3] = {{10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
  const Mat3 rb = reciprocal_of_rows(cube);
  Mat3 br;
  // F: three vectors of length 10/sqrt(2) spanning a quarter of the cell.
  ASSERT_EQ(burger(6, rb, br), 0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(row_len(br, i), 7.0710678, 1e-4);
  EXPECT_NEAR(det_rows(br), 250.0, 0.01);
  const double f[3][3] = {{0, 5, 5}, {5, 0, 5}, {5, 5, 0}};
  expect_lattice_vectors(br, f, "F");
  // I: three body diagonals, half the cell.
  ASSERT_EQ(burger(4, rb, br), 0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(row_len(br, i), 8.6602540, 1e-4);
  EXPECT_NEAR(det_rows(br), 500.0, 0.01);
  const double bcc[3][3] = {{-5, 5, 5}, {5, -5, 5}, {5, 5, -5}};
  expect_lattice_vectors(br, bcc, "I");
  // R (obverse, hexagonal axes) of a hexagonal cell: a third of the cell.
  const double hex[3][3] = {{12, 0, 0}, {-6, 10.392304845413264, 0}, {0, 0, 40}};
  ASSERT_EQ(burger(5, reciprocal_of_rows(hex), br), 0);
  EXPECT_NEAR(det_rows(br), 12 * 10.392304845413264 * 40 / 3, 0.05);
}

TEST(Burger, UnknownCentringCountsAsPrimitive) {
  const double r[3][3] = {{11, 1, 0}, {2, 17, 1}, {1, 3, 23}};
  const Mat3 rb = reciprocal_of_rows(r);
  Mat3 p, odd;
  ASSERT_EQ(burger(0, rb, p), 0);
  for (int32_t abstyp : {7, -1, 1000}) {
    ASSERT_EQ(burger(abstyp, rb, odd), 0) << abstyp;
    EXPECT_EQ(odd, p) << abstyp;
  }
}

TEST(Burger, CoplanarReciprocalBasisFails) {
  Mat3 br;
  EXPECT_EQ(burger(0, {0.1f, 0, 0, 0, 0.1f, 0, 0.1f, 0.1f, 0}, br), -1);
}

// The three successive minima of the lattice of `r` (rows), by brute force.
std::array<double, 3> successive_minima(const double (&r)[3][3]) {
  struct V {
    double x[3];
    double len;
  };
  std::vector<V> all;
  const int n = 10;
  for (int i = -n; i <= n; ++i) {
    for (int j = -n; j <= n; ++j) {
      for (int k = -n; k <= n; ++k) {
        if (i == 0 && j == 0 && k == 0) continue;
        V v;
        for (int x = 0; x < 3; ++x) v.x[x] = i * r[0][x] + j * r[1][x] + k * r[2][x];
        v.len = std::sqrt(v.x[0] * v.x[0] + v.x[1] * v.x[1] + v.x[2] * v.x[2]);
        all.push_back(v);
      }
    }
  }
  std::sort(all.begin(), all.end(), [](const V& a, const V& b) { return a.len < b.len; });
  std::vector<const V*> chosen;
  for (const V& v : all) {
    if (chosen.size() == 1) {
      const double* a = chosen[0]->x;
      const double c[3] = {a[1] * v.x[2] - a[2] * v.x[1], a[2] * v.x[0] - a[0] * v.x[2],
                           a[0] * v.x[1] - a[1] * v.x[0]};
      if (std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) < 1e-6 * v.len * chosen[0]->len)
        continue;
    } else if (chosen.size() == 2) {
      const double* a = chosen[0]->x;
      const double* b = chosen[1]->x;
      const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                           a[0] * b[1] - a[1] * b[0]};
      if (std::fabs(c[0] * v.x[0] + c[1] * v.x[1] + c[2] * v.x[2]) < 1e-6 * v.len * v.len * v.len)
        continue;
    }
    chosen.push_back(&v);
    if (chosen.size() == 3) break;
  }
  return {chosen[0]->len, chosen[1]->len, chosen[2]->len};
}

TEST(Burger, SuccessiveMinimaAndInvarianceUnderUnimodularChanges) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> comp(-1.0, 1.0), scale(10.0, 40.0);
  std::uniform_int_distribution<int> coef(-1, 1), pick(0, 2);
  int used = 0;
  for (int trial = 0; trial < 100; ++trial) {
    double r[3][3];
    for (auto& row : r) {
      const double s = scale(rng);
      for (double& x : row) x = s * comp(rng);
    }
    const double vol = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                       r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                       r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
    double norms = 1;
    for (const auto& row : r)
      norms *= std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
    if (std::fabs(vol) < 0.5 * norms) continue;  // within the searches' reach
    ++used;
    const auto minima = successive_minima(r);
    Mat3 ref;
    ASSERT_EQ(burger(0, reciprocal_of_rows(r), ref), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(row_len(ref, i), minima[i], 1e-4 * minima[i]) << trial;
    EXPECT_GT(det_rows(ref), 0.0);
    EXPECT_NEAR(det_rows(ref), std::fabs(vol), 1e-4 * std::fabs(vol));
    expect_lattice_vectors(ref, r, "reduced");

    // The same lattice in another basis: rows mixed by shears of +-1.
    double w[3][3];
    std::copy(&r[0][0], &r[0][0] + 9, &w[0][0]);
    for (int s = 0; s < 3; ++s) {
      const int i = pick(rng), j = (i + 1 + pick(rng) % 2) % 3;
      const int c = coef(rng);
      for (int x = 0; x < 3; ++x) w[i][x] += c * w[j][x];
    }
    Mat3 other;
    ASSERT_EQ(burger(0, reciprocal_of_rows(w), other), 0);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(row_len(other, i), row_len(ref, i), 1e-4 * row_len(ref, i)) << trial;
      for (int j = i + 1; j < 3; ++j) {
        EXPECT_NEAR(std::fabs(row_dot(other, i, j)), std::fabs(row_dot(ref, i, j)),
                    1e-4 * row_len(ref, i) * row_len(ref, j))
            << trial;
      }
    }
    EXPECT_GT(det_rows(other), 0.0);
    expect_lattice_vectors(other, r, "reduced after a change of basis");
  }
  EXPECT_GE(used, 30);  // enough random lattices passed the shape filter
}

}  // namespace
}  // namespace zirp
