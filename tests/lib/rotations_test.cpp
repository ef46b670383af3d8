// Rotation matrices, the orthonormal frame, cross product and 3x3 inverse,
// checked against the axis-angle formula applied directly to vectors and
// against hand-computed matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "lib/rotations.hpp"
#include "lib/small_linalg.hpp"

namespace zirp {
namespace {

// x cos + (n x x) sin + n (n . x)(1 - cos), n unit, computed on the vector.
DVec3 rodrigues(const DVec3& n, double phi, const DVec3& x) {
  const double c = std::cos(phi), s = std::sin(phi);
  const DVec3 nx{n[1] * x[2] - n[2] * x[1], n[2] * x[0] - n[0] * x[2], n[0] * x[1] - n[1] * x[0]};
  const double nd = n[0] * x[0] + n[1] * x[1] + n[2] * x[2];
  return {x[0] * c + nx[0] * s + n[0] * nd * (1 - c), x[1] * c + nx[1] * s + n[1] * nd * (1 - c),
          x[2] * c + nx[2] * s + n[2] * nd * (1 - c)};
}

template <class T>
std::array<double, 3> mat_times(const std::array<T, 9>& m, const std::array<double, 3>& x) {
  std::array<double, 3> y{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) y[i] += m[i + 3 * j] * x[j];
  return y;
}

template <class A, class B>
void expect_mat_near(const A& a, const B& b, double tol) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(a[i], b[i], tol) << "element " << i;
}

TEST(Rotations, QuarterTurnAboutZAndDegenerateAxis) {
  Mat3 r{};
  EXPECT_EQ(rotmat({0, 0, 1}, 0.0f, 1.0f, r), 0);
  const auto y = mat_times(r, {1, 0, 0});
  EXPECT_NEAR(y[0], 0.0, 1e-7);
  EXPECT_NEAR(y[1], 1.0, 1e-7);
  EXPECT_NEAR(y[2], 0.0, 1e-7);

  r.fill(7.0f);
  EXPECT_EQ(rotmat({0, 0, 0}, 0.0f, 1.0f, r), -1);
  expect_mat_near(r, identity3<float>(), 0.0);
  EXPECT_EQ(rotmat({0.002f, 0, 0}, 0.0f, 1.0f, r), -1);  // |axis|^2 = 4e-6 <= 1e-5

  // drotmat: the same quarter turn from an unnormalised axis and degrees.
  Mat3 q{};
  rotmat({0, 0, 1}, 0.0f, 1.0f, q);
  expect_mat_near(drotmat({0, 0, 2}, 90.0), q, 1e-7);
  expect_mat_near(drotmat({0, 0, 2}, 0.0), identity3<double>(), 0.0);
  expect_mat_near(drotmat({0, 0, 0}, 45.0), identity3<double>(), 0.0);
}

TEST(Rotations, AgreeWithAxisAngleFormulaOnRandomInput) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int trial = 0; trial < 200; ++trial) {
    DVec3 axis{u(gen), u(gen), u(gen)};
    const double len = std::sqrt(dot(axis, axis));
    if (len < 0.1) continue;
    const DVec3 n{axis[0] / len, axis[1] / len, axis[2] / len};
    const double phi = 3.0 * u(gen);
    const DVec3 x{u(gen), u(gen), u(gen)};
    const DVec3 ref = rodrigues(n, phi, x);

    const DVec3 yd = mat_times(drotmat(axis, phi * 57.29577951308232), x);
    Mat3 rf{};
    ASSERT_EQ(rotmat({float(axis[0]), float(axis[1]), float(axis[2])}, float(std::cos(phi)),
                     float(std::sin(phi)), rf),
              0);
    const DVec3 yf = mat_times(rf, x);

    // Small-rotation vector for the angle arcsin|v| (|v| < ~0.99).
    const double ang = std::asin(0.99 * std::abs(u(gen)));
    DMat3 rs{};
    ASSERT_EQ(smallrot({n[0] * std::sin(ang), n[1] * std::sin(ang), n[2] * std::sin(ang)}, rs), 0);
    const DVec3 ys = mat_times(rs, x), ref_s = rodrigues(n, ang, x);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(yd[i], ref[i], 1e-12);
      EXPECT_NEAR(yf[i], ref[i], 2e-6);
      EXPECT_NEAR(ys[i], ref_s[i], 1e-12);
    }
  }
}

TEST(Rotations, SmallRotationThirtyDegreesAndLimit) {
  DMat3 r{};
  ASSERT_EQ(smallrot({0, 0, 0.5}, r), 0);
  const double c = std::sqrt(3.0) / 2.0;
  const DMat3 expected{c, 0.5, 0, -0.5, c, 0, 0, 0, 1};
  expect_mat_near(r, expected, 1e-15);

  // |v|^2 at 0.99 or above is refused and R stays as it was.
  double x = std::sqrt(0.99);
  while (x * x < 0.99) x = std::nextafter(x, 1.0);
  DMat3 keep;
  keep.fill(5.0);
  r = keep;
  EXPECT_EQ(smallrot({x, 0, 0}, r), -1);
  EXPECT_EQ(r, keep);
  x = std::nextafter(x, 0.0);
  while (x * x >= 0.99) x = std::nextafter(x, 0.0);
  EXPECT_EQ(smallrot({x, 0, 0}, r), 0);
}

TEST(SmallLinalg, UnormExampleAndParallelColumns) {
  Mat3 u{9, 9, 9, 0, 2, 0, 1, 1, 0};
  ASSERT_EQ(unorm(u), 0);
  const Mat3 expected{0, 0, -1, 0, 1, 0, 1, 0, 0};
  expect_mat_near(u, expected, 1e-7);

  Mat3 p{9, 8, 7, 1, 2, 3, 2, 4, 6};
  EXPECT_EQ(unorm(p), -1);
  EXPECT_EQ(p[0], 9.0f);  // columns 1 and 2 unchanged
  EXPECT_EQ(p[3], 1.0f);
  EXPECT_NEAR(p[6] * p[6] + p[7] * p[7] + p[8] * p[8], 0.0, 1e-10);  // projected column 3

  Mat3 z{1, 0, 0, 0, 0, 0, 0, 1, 0};
  EXPECT_EQ(unorm(z), -1);
}

TEST(SmallLinalg, UnormGivesRightHandedFrameKeepingColumnTwo) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> u(-2.0f, 2.0f);
  for (int trial = 0; trial < 100; ++trial) {
    Mat3 m{};
    for (float& v : m) v = u(gen);
    const Vec3 a = column(m, 1), b = column(m, 2);
    const Vec3 c = kreuz4(a, b);
    if (dot(c, c) < 0.01f) continue;
    ASSERT_EQ(unorm(m), 0);
    const Vec3 e1 = column(m, 0), e2 = column(m, 1), e3 = column(m, 2);
    EXPECT_NEAR(dot(e1, e1), 1.0f, 1e-5f);
    EXPECT_NEAR(dot(e2, e2), 1.0f, 1e-5f);
    EXPECT_NEAR(dot(e3, e3), 1.0f, 1e-5f);
    EXPECT_NEAR(dot(e2, e3), 0.0f, 1e-5f);
    const Vec3 e2xe3 = kreuz4(e2, e3);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(e1[i], e2xe3[i], 1e-6f);
    // column 2 keeps its direction; column 3 stays in the plane, on b's side.
    EXPECT_NEAR(dot(e2, a), std::sqrt(dot(a, a)), 1e-4f);
    EXPECT_GT(dot(e3, b), 0.0f);
    EXPECT_NEAR(dot(e1, b), 0.0f, 1e-4f);
  }
}

TEST(SmallLinalg, CrossProductAndInverse) {
  const Vec3 z = kreuz4({1, 2, 3}, {4, 5, 6});
  EXPECT_EQ(z, (Vec3{-3, 6, -3}));

  // Stored column by column: A = [[2, 0, 1], [1, 3, 0], [0, 1, 4]].
  const Mat3 a{2, 1, 0, 0, 3, 1, 1, 0, 4};
  const Inverse3 inv = invers(a);
  EXPECT_FLOAT_EQ(inv.det, 2 * 12 - 0 + 1 * 1);  // by the first row: 25
  const Mat3 prod = matmul(a, inv.b);
  expect_mat_near(prod, identity3<float>(), 1e-6);

  // A singular matrix: DET 0 and B is the adjugate.
  const Mat3 s{1, 4, 7, 2, 5, 8, 3, 6, 9};  // rows (1 2 3), (4 5 6), (7 8 9)
  const Inverse3 si = invers(s);
  EXPECT_EQ(si.det, 0.0f);
  const Mat3 adj{-3, 6, -3, 6, -12, 6, -3, 6, -3};
  EXPECT_EQ(si.b, adj);
}

}  // namespace
}  // namespace zirp
