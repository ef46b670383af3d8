// Independent diffraction geometry for the refinement tests: plain
// double-precision vector helpers, the standard-orientation basis of a
// cell, the still Ewald construction done geometrically (r turned in the
// plane of S0 and r until |S0 + r'| = |S0|), and the intersection of a ray
// from the crystal with a segment plane by Cramer's rule. Nothing here
// calls the library code under test.
#pragma once

#include <array>
#include <cmath>
#include <optional>

namespace zirp::test {

using V3 = std::array<double, 3>;
using M3 = std::array<double, 9>;  // column-major

inline V3 add(const V3& a, const V3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline V3 mul(double f, const V3& a) { return {f * a[0], f * a[1], f * a[2]}; }
inline double dotp(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double norm(const V3& a) { return std::sqrt(dotp(a, a)); }
inline V3 crossp(const V3& a, const V3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline V3 col(const M3& m, int j) { return {m[3 * j], m[3 * j + 1], m[3 * j + 2]}; }
inline M3 from_cols(const V3& a, const V3& b, const V3& c) {
  return {a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]};
}
inline V3 times(const M3& m, const V3& x) {
  return add(add(mul(x[0], col(m, 0)), mul(x[1], col(m, 1))), mul(x[2], col(m, 2)));
}
inline M3 compose(const M3& a, const M3& b) {
  return from_cols(times(a, col(b, 0)), times(a, col(b, 1)), times(a, col(b, 2)));
}

// Rotation by `deg` degrees about `axis` (right-handed), Rodrigues' formula
// on each basis vector.
inline M3 rotation(const V3& axis, double deg) {
  const V3 n = mul(1.0 / norm(axis), axis);
  const double a = deg * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
  auto turn = [&](const V3& x) {
    return add(add(mul(c, x), mul(s, crossp(n, x))), mul((1 - c) * dotp(n, x), n));
  };
  return from_cols(turn({1, 0, 0}), turn({0, 1, 0}), turn({0, 0, 1}));
}

// Standard orientation of six cell constants (lengths, angles in degrees):
// c along z, a in the x-z plane.
inline M3 standard_basis(const std::array<double, 6>& cell) {
  const double d = M_PI / 180.0;
  const double ca = std::cos(cell[3] * d), cb = std::cos(cell[4] * d), cg = std::cos(cell[5] * d);
  const double sa = std::sin(cell[3] * d), sb = std::sin(cell[4] * d);
  const double q = (cg - ca * cb) / sb;
  return from_cols({cell[0] * sb, 0, cell[0] * cb},
                   {cell[1] * q, cell[1] * std::sqrt(sa * sa - q * q), cell[1] * ca},
                   {0, 0, cell[2]});
}

struct StillSpot {
  V3 s;        // diffracted beam
  double tau;  // signed angle between r and its place on the sphere, degrees
};

// r turned in the plane of S0 and r onto the Ewald sphere.
inline std::optional<StillSpot> still_construction(const V3& s0, const V3& r) {
  const double g = norm(s0), len = norm(r);
  const V3 sh = mul(1.0 / g, s0);
  const V3 perp = sub(r, mul(dotp(r, sh), sh));
  const double lp = norm(perp);
  if (lp == 0.0 || len >= 2.0 * g) return std::nullopt;
  const V3 u2 = mul(1.0 / lp, perp);
  const double ct = -len / (2.0 * g), st = std::sqrt(1.0 - ct * ct);
  const V3 rp = mul(len, add(mul(ct, sh), mul(st, u2)));
  double tau = std::acos(std::fmin(1.0, dotp(r, rp) / (len * len))) * 180.0 / M_PI;
  if (norm(add(s0, r)) < g) tau = -tau;
  return StillSpot{add(s0, rp), tau};
}

// Where the ray t s (t > 0) from the crystal meets the plane through p0
// spanned by the unit axes x and y: returns (a, b) with the point at
// p0 + a x + b y (mm).
inline std::optional<std::array<double, 2>> ray_plane(const V3& s, const V3& p0, const V3& x,
                                                      const V3& y) {
  // t s - a x - b y = p0
  const V3 c1 = s, c2 = mul(-1.0, x), c3 = mul(-1.0, y);
  const double det = dotp(c1, crossp(c2, c3));
  if (det == 0.0) return std::nullopt;
  const double t = dotp(p0, crossp(c2, c3)) / det;
  const double a = dotp(c1, crossp(p0, c3)) / det;
  const double b = dotp(c1, crossp(c2, p0)) / det;
  if (!(t > 0.0)) return std::nullopt;
  return std::array<double, 2>{a, b};
}

}  // namespace zirp::test
