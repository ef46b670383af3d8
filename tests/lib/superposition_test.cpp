// Weighted superposition against a reference built another way: the unit
// quaternion method (largest eigenvector of the 4x4 key matrix, found by
// Jacobi rotations), which gives the best proper rotation directly.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "lib/superposition.hpp"

namespace zirp {
namespace {

using M4 = std::array<std::array<double, 4>, 4>;

// Eigenvector of the largest eigenvalue of a symmetric 4x4 matrix.
std::array<double, 4> largest_eigenvector(M4 a) {
  M4 v{};
  for (int i = 0; i < 4; ++i) v[i][i] = 1.0;
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0.0;
    for (int p = 0; p < 4; ++p)
      for (int q = p + 1; q < 4; ++q) off += a[p][q] * a[p][q];
    if (off < 1e-30) break;
    for (int p = 0; p < 4; ++p)
      for (int q = p + 1; q < 4; ++q) {
        if (a[p][q] == 0.0) continue;
        const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1.0 / std::sqrt(t * t + 1), s = t * c;
        for (int k = 0; k < 4; ++k) {  // A = A J
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < 4; ++k) {  // A = J^T A
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (int k = 0; k < 4; ++k) {
          const double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = c * vkp - s * vkq;
          v[k][q] = s * vkp + c * vkq;
        }
      }
  }
  int best = 0;
  for (int i = 1; i < 4; ++i)
    if (a[i][i] > a[best][best]) best = i;
  return {v[0][best], v[1][best], v[2][best], v[3][best]};
}

struct Reference {
  DMat3 u;
  DVec3 t;
  double e;
};

Reference quaternion_fit(const std::vector<float>& w, const std::vector<Vec3>& x,
                         const std::vector<Vec3>& y, bool centre) {
  const size_t n = w.size();
  DVec3 xc{}, yc{};
  if (centre) {
    double ws = 0;
    for (size_t k = 0; k < n; ++k) {
      ws += w[k];
      for (int i = 0; i < 3; ++i) {
        xc[i] += w[k] * double(x[k][i]);
        yc[i] += w[k] * double(y[k][i]);
      }
    }
    for (int i = 0; i < 3; ++i) {
      xc[i] /= ws;
      yc[i] /= ws;
    }
  }
  double s[3][3] = {};  // S(a, b) = sum w x_a y_b
  for (size_t k = 0; k < n; ++k)
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) s[a][b] += w[k] * (x[k][a] - xc[a]) * (y[k][b] - yc[b]);
  const M4 key{{{s[0][0] + s[1][1] + s[2][2], s[1][2] - s[2][1], s[2][0] - s[0][2], s[0][1] - s[1][0]},
                {s[1][2] - s[2][1], s[0][0] - s[1][1] - s[2][2], s[0][1] + s[1][0], s[2][0] + s[0][2]},
                {s[2][0] - s[0][2], s[0][1] + s[1][0], -s[0][0] + s[1][1] - s[2][2], s[1][2] + s[2][1]},
                {s[0][1] - s[1][0], s[2][0] + s[0][2], s[1][2] + s[2][1], -s[0][0] - s[1][1] + s[2][2]}}};
  const auto q = largest_eigenvector(key);
  const double q0 = q[0], q1 = q[1], q2 = q[2], q3 = q[3];
  Reference r{};
  auto U = [&r](int i, int j) -> double& { return r.u[i + 3 * j]; };
  U(0, 0) = q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3;
  U(0, 1) = 2 * (q1 * q2 - q0 * q3);
  U(0, 2) = 2 * (q1 * q3 + q0 * q2);
  U(1, 0) = 2 * (q1 * q2 + q0 * q3);
  U(1, 1) = q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3;
  U(1, 2) = 2 * (q2 * q3 - q0 * q1);
  U(2, 0) = 2 * (q1 * q3 - q0 * q2);
  U(2, 1) = 2 * (q2 * q3 + q0 * q1);
  U(2, 2) = q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3;
  for (int i = 0; i < 3; ++i)
    r.t[i] = yc[i] - (U(i, 0) * xc[0] + U(i, 1) * xc[1] + U(i, 2) * xc[2]);
  for (size_t k = 0; k < n; ++k)
    for (int i = 0; i < 3; ++i) {
      const double d = U(i, 0) * x[k][0] + U(i, 1) * x[k][1] + U(i, 2) * x[k][2] + r.t[i] - y[k][i];
      r.e += w[k] * d * d;
    }
  return r;
}

// Weighted residual of a fit, computed from the points.
double residual(const Superposition& s, const std::vector<float>& w, const std::vector<Vec3>& x,
                const std::vector<Vec3>& y) {
  double e = 0;
  for (size_t k = 0; k < w.size(); ++k)
    for (int i = 0; i < 3; ++i) {
      const double d = double(s.u[i]) * x[k][0] + double(s.u[i + 3]) * x[k][1] +
                       double(s.u[i + 6]) * x[k][2] + s.t[i] - y[k][i];
      e += w[k] * d * d;
    }
  return e;
}

TEST(Superposition, RecoversQuarterTurnAndTranslation) {
  const std::vector<Vec3> x{{1, 0, 0}, {0, 2, 0}, {0, 0, 3}, {1, 1, 1}, {-2, 0.5f, 1}};
  std::vector<Vec3> y;
  for (const Vec3& p : x) y.push_back({-p[1] + 1, p[0] + 2, p[2] + 3});
  const std::vector<float> w(x.size(), 1.0f);
  const Superposition s = u3best(w, x, y, 1);
  EXPECT_EQ(s.ier, 0);
  const Mat3 rz{0, 1, 0, -1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(s.u[i], rz[i], 1e-6);
  EXPECT_NEAR(s.t[0], 1, 1e-5);
  EXPECT_NEAR(s.t[1], 2, 1e-5);
  EXPECT_NEAR(s.t[2], 3, 1e-5);
  EXPECT_NEAR(s.e, 0.0, 1e-4);

  // MODE 0 gives the same E and leaves U and T at identity and zero.
  const Superposition e_only = u3best(w, x, y, 0);
  EXPECT_NEAR(e_only.e, s.e, 1e-6);
  EXPECT_EQ(e_only.u, identity3<float>());
  EXPECT_EQ(e_only.t, (Vec3{0, 0, 0}));
}

TEST(Superposition, MatchesQuaternionReferenceOnNoisyWeightedSets) {
  std::mt19937 gen(1234);
  std::uniform_real_distribution<float> coord(-10.0f, 10.0f), weight(0.1f, 3.0f), unit(-1.0f, 1.0f);
  std::normal_distribution<float> noise(0.0f, 0.3f);
  for (int trial = 0; trial < 300; ++trial) {
    const int mode = trial % 3 == 0 ? 2 : 1;
    const bool mirror = trial % 5 == 4;  // y from a reflection: det R < 0
    const int n = 3 + trial % 12;
    // A random rotation from a random unit quaternion.
    float q[4];
    float qn = 0;
    for (float& c : q) {
      c = unit(gen);
      qn += c * c;
    }
    for (float& c : q) c /= std::sqrt(qn);
    const DVec3 shift{coord(gen), coord(gen), coord(gen)};
    std::vector<float> w(n);
    std::vector<Vec3> x(n), y(n);
    for (int k = 0; k < n; ++k) {
      w[k] = weight(gen);
      x[k] = {coord(gen), coord(gen), coord(gen)};
      Vec3 p = x[k];
      if (mirror) p[2] = -p[2];
      // v' = v + 2 q0 (qv x v) + 2 qv x (qv x v)
      const Vec3 qv{q[1], q[2], q[3]};
      const Vec3 c1 = cross(qv, p);
      const Vec3 c2 = cross(qv, c1);
      for (int i = 0; i < 3; ++i)
        y[k][i] = p[i] + 2 * q[0] * c1[i] + 2 * c2[i] + (mode == 2 ? 0.0f : float(shift[i])) + noise(gen);
    }
    const Superposition s = u3best(w, x, y, mode);
    const Reference r = quaternion_fit(w, x, y, mode != 2);
    ASSERT_EQ(s.ier, 0) << "trial " << trial;
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(s.u[i], r.u[i], 2e-4) << "trial " << trial;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(s.t[i], r.t[i], 2e-3) << "trial " << trial;
    // E is the weighted sum of squares of the fit, and the reference's.
    EXPECT_NEAR(s.e, r.e, 1e-3 * (1.0 + r.e)) << "trial " << trial;
    EXPECT_NEAR(s.e, residual(s, w, x, y), 1e-3 * (1.0 + r.e)) << "trial " << trial;
    if (mode == 2) {
      EXPECT_EQ(s.t, (Vec3{0, 0, 0}));
    }
  }
}

TEST(Superposition, EqualEigenvaluesStillGiveTheRotation) {
  // Octahedron: R^T R has one triple eigenvalue; square: a double one.
  const std::vector<std::vector<Vec3>> sets{
      {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}},
      {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 0.5f}, {0, 0, -0.5f}}};
  // Rotation by 40 degrees about (1, 2, 2) / 3.
  const double c = std::cos(40.0 / 57.29577951308232), sn = std::sin(40.0 / 57.29577951308232);
  const double n[3] = {1.0 / 3, 2.0 / 3, 2.0 / 3};
  double r[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i + 3 * j] = (1 - c) * n[i] * n[j] + (i == j ? c : 0.0);
  r[0 + 3 * 1] -= sn * n[2];
  r[1 + 3 * 0] += sn * n[2];
  r[0 + 3 * 2] += sn * n[1];
  r[2 + 3 * 0] -= sn * n[1];
  r[1 + 3 * 2] -= sn * n[0];
  r[2 + 3 * 1] += sn * n[0];
  for (const auto& x : sets) {
    std::vector<Vec3> y;
    for (const Vec3& p : x) {
      Vec3 q{};
      for (int i = 0; i < 3; ++i) q[i] = float(r[i] * p[0] + r[i + 3] * p[1] + r[i + 6] * p[2]);
      y.push_back(q);
    }
    const Superposition s = u3best(std::vector<float>(x.size(), 1.0f), x, y, 1);
    EXPECT_EQ(s.ier, 0);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(s.u[i], r[i], 1e-5);
    EXPECT_NEAR(s.e, 0.0, 1e-5);
  }
}

TEST(Superposition, FailureStatuses) {
  const std::vector<Vec3> line{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
  std::vector<Vec3> line_y;
  for (const Vec3& p : line) line_y.push_back({p[0] + 1, p[1], -p[2]});
  const std::vector<float> ones(3, 1.0f);
  EXPECT_EQ(u3best(ones, line, line_y, 1).ier, -1);  // not unique about the line

  const std::vector<Vec3> x{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const std::vector<float> negative{1.0f, -0.5f, 1.0f};
  const Superposition s = u3best(negative, x, x, 1);
  EXPECT_EQ(s.ier, -2);
  EXPECT_EQ(s.u, identity3<float>());
  EXPECT_EQ(s.e, 0.0f);
  EXPECT_EQ(u3best(std::vector<float>(3, 0.0f), x, x, 1).ier, -2);  // weights sum to 0
  EXPECT_EQ(u3best({}, x, x, 1).ier, -1);                           // N = 0
  // MODE 2 does not look at the weights.
  EXPECT_NE(u3best(negative, x, x, 2).ier, -2);

  // A reflected partner whose two smaller singular values are equal
  // (R = diag(8, 2, -2)): det R < 0 and the best rotation is not unique.
  const std::vector<Vec3> star{{2, 0, 0}, {-2, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  std::vector<Vec3> star_mirror;
  for (const Vec3& p : star) star_mirror.push_back({p[0], p[1], -p[2]});
  EXPECT_EQ(u3best(std::vector<float>(6, 1.0f), star, star_mirror, 1).ier, -1);
  // A planar set reflected within its plane is a half turn: unique.
  const std::vector<Vec3> sq{{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
  std::vector<Vec3> sq_flip;
  for (const Vec3& p : sq) sq_flip.push_back({p[0], -p[1], 0});
  const Superposition h = u3best(std::vector<float>(4, 1.0f), sq, sq_flip, 1);
  EXPECT_EQ(h.ier, 0);
  EXPECT_NEAR(h.e, 0.0, 1e-5);
}

}  // namespace
}  // namespace zirp
