// Closed-form weighted superposition of two vector sets.
//
// With R = sum_k w_k (y_k - yc)(x_k - xc)^T, the best proper rotation is
// U = sum_i b_i a_i^T, where a_i are the eigenvectors of R^T R (eigenvalues
// mu1 >= mu2 >= mu3) and b_i = R a_i / |R a_i|, both completed to
// right-handed frames so that det U = +1. The residual follows without
// applying U: E = E0 - 2 (sqrt mu1 + sqrt mu2 + sign(det R) sqrt mu3).
#include "lib/superposition.hpp"

#include <algorithm>
#include <cmath>

namespace zirp {
namespace {

constexpr double kSqrt3 = 1.73205080756888;
// A unit vector whose component perpendicular to its partner has a squared
// length at or below this is replaced by a constructed perpendicular.
constexpr double kFrameTolerance = 0.01;

double det3(const DMat3& m) {
  return m[0] * (m[4] * m[8] - m[7] * m[5]) - m[3] * (m[1] * m[8] - m[7] * m[2]) +
         m[6] * (m[1] * m[5] - m[4] * m[2]);
}

// Scales v to unit length; false (v untouched) when it has no length.
bool normalise(DVec3& v) {
  const double d = dot(v, v);
  if (!(d > 0.0) || !std::isfinite(d)) return false;
  const double f = 1.0 / std::sqrt(d);
  for (double& c : v) c *= f;
  return true;
}

// A unit vector perpendicular to the unit vector u, built from its two
// components of largest magnitude; false when those are too small.
bool perpendicular(const DVec3& u, DVec3& v) {
  int small = 0;  // index of the component of least magnitude
  for (int i = 1; i < 3; ++i)
    if (std::abs(u[i]) < std::abs(u[small])) small = i;
  const int p = (small + 1) % 3, q = (small + 2) % 3;
  v = {0.0, 0.0, 0.0};
  v[p] = -u[q];
  v[q] = u[p];
  if (dot(v, v) <= kFrameTolerance) return false;
  return normalise(v);
}

// v made a unit vector perpendicular to the unit vector u; when v is (nearly)
// parallel to u or has no length, a constructed perpendicular of u.
bool orthogonalise(const DVec3& u, DVec3& v) {
  if (normalise(v)) {
    const double p = dot(u, v);
    for (int i = 0; i < 3; ++i) v[i] -= p * u[i];
    if (dot(v, v) > kFrameTolerance) return normalise(v);
  }
  return perpendicular(u, v);
}

// Eigenvector of the symmetric matrix m for its eigenvalue lambda: the
// largest row of the cofactor matrix of (m - lambda I), not normalised.
DVec3 cofactor_eigenvector(const DMat3& m, double lambda) {
  DMat3 a = m;
  a[0] -= lambda;
  a[4] -= lambda;
  a[8] -= lambda;
  const DVec3 r0 = column(a, 0), r1 = column(a, 1), r2 = column(a, 2);  // symmetric: rows
  const DVec3 c[3] = {cross(r1, r2), cross(r2, r0), cross(r0, r1)};
  int best = 0;
  for (int i = 1; i < 3; ++i)
    if (dot(c[i], c[i]) > dot(c[best], c[best])) best = i;
  return c[best];
}

// Eigenvalues lambda1 >= lambda2 >= lambda3 of the symmetric matrix m whose
// trace is 3 (R^T R scaled by a third of its trace).
void scaled_eigenvalues(const DMat3& m, double lambda[3], double& spread) {
  DMat3 b = m;
  b[0] -= 1.0;
  b[4] -= 1.0;
  b[8] -= 1.0;
  double q = 0.0;
  for (double v : b) q += v * v;
  const double p = std::sqrt(q / 6.0);
  spread = p;
  if (p <= 0.0) {
    lambda[0] = lambda[1] = lambda[2] = 1.0;
    return;
  }
  for (double& v : b) v /= p;
  const double h = std::clamp(0.5 * det3(b), -1.0, 1.0);
  const double phi = std::acos(h) / 3.0;
  const double c = std::cos(phi), s = std::sin(phi);
  lambda[0] = 1.0 + 2.0 * p * c;
  lambda[1] = 1.0 - p * (c - kSqrt3 * s);
  lambda[2] = 1.0 - p * (c + kSqrt3 * s);
}

}  // namespace

Superposition u3best(std::span<const float> w, std::span<const Vec3> x,
                     std::span<const Vec3> y, int mode) {
  Superposition out;
  const size_t n = w.size();
  if (n < 1 || x.size() < n || y.size() < n) {
    out.ier = -1;
    return out;
  }

  DVec3 xc{0.0, 0.0, 0.0}, yc{0.0, 0.0, 0.0};
  if (mode != 2) {
    double wsum = 0.0;
    for (size_t k = 0; k < n; ++k) {
      if (w[k] < 0.0f) {
        out.ier = -2;
        return out;
      }
      wsum += w[k];
    }
    if (!(wsum > 0.0)) {
      out.ier = -2;
      return out;
    }
    for (size_t k = 0; k < n; ++k)
      for (int i = 0; i < 3; ++i) {
        xc[i] += double(w[k]) * x[k][i];
        yc[i] += double(w[k]) * y[k][i];
      }
    for (int i = 0; i < 3; ++i) {
      xc[i] /= wsum;
      yc[i] /= wsum;
    }
  }

  DMat3 r{};  // R(i, j) = sum w (y - yc)_i (x - xc)_j
  double e0 = 0.0;
  for (size_t k = 0; k < n; ++k) {
    const double wk = w[k];
    const DVec3 dx{x[k][0] - xc[0], x[k][1] - xc[1], x[k][2] - xc[2]};
    const DVec3 dy{y[k][0] - yc[0], y[k][1] - yc[1], y[k][2] - yc[2]};
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) r[i + 3 * j] += wk * dy[i] * dx[j];
    e0 += wk * (dot(dx, dx) + dot(dy, dy));
  }
  const double det_r = det3(r);
  const double sigma = det_r < 0.0 ? -1.0 : 1.0;

  DMat3 rr{};  // R^T R
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      const DVec3 ci = column(r, i), cj = column(r, j);
      rr[i + 3 * j] = dot(ci, cj);
    }
  const double s = (rr[0] + rr[4] + rr[8]) / 3.0;

  double mu[3] = {0.0, 0.0, 0.0};
  DMat3 u = identity3<double>();
  if (s > 0.0) {
    DMat3 m = rr;
    for (double& v : m) v /= s;
    double lambda[3], spread;
    scaled_eigenvalues(m, lambda, spread);
    for (int i = 0; i < 3; ++i) mu[i] = lambda[i] * s;

    if (mode != 0) {
      DVec3 a1{1.0, 0.0, 0.0}, a3{0.0, 0.0, 1.0};  // any frame when all are equal
      bool ok = true;
      if (spread > 0.0) {
        // The eigenvector of the eigenvalue farther from lambda2 is the
        // better determined one; the other is made orthogonal to it.
        const bool first_is_1 = lambda[0] - lambda[1] >= lambda[1] - lambda[2];
        DVec3& p = first_is_1 ? a1 : a3;
        DVec3& q = first_is_1 ? a3 : a1;
        p = cofactor_eigenvector(m, first_is_1 ? lambda[0] : lambda[2]);
        q = cofactor_eigenvector(m, first_is_1 ? lambda[2] : lambda[0]);
        ok = normalise(p) && orthogonalise(p, q);
      }
      if (ok) {
        const DVec3 a2 = cross(a3, a1);
        DVec3 b1 = matvec(r, a1), b2 = matvec(r, a2);
        ok = normalise(b1) && orthogonalise(b1, b2);
        if (ok) {
          const DVec3 b3 = cross(b1, b2);
          for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
              u[i + 3 * j] = b1[i] * a1[j] + b2[i] * a2[j] + b3[i] * a3[j];
        }
      }
    }
  }

  if (mode != 0) {
    const DVec3 uxc = matvec(u, xc);
    for (int i = 0; i < 3; ++i) out.t[i] = static_cast<float>(yc[i] - uxc[i]);
    for (int i = 0; i < 9; ++i) out.u[i] = static_cast<float>(u[i]);
  }

  const double s1 = std::sqrt(std::max(0.0, mu[0]));
  const double s2 = std::sqrt(std::max(0.0, mu[1]));
  const double s3 = std::sqrt(std::max(0.0, mu[2]));
  out.e = static_cast<float>(std::max(0.0, e0 - 2.0 * (s1 + s2 + sigma * s3)));
  const bool degenerate = s2 <= 1e-5 * s1 || (det_r < 0.0 && s2 - s3 <= 1e-5 * s1);
  out.ier = degenerate ? -1 : 0;
  return out;
}

}  // namespace zirp
