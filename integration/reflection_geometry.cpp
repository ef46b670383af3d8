// rotlaueq works in the coordinates (p_i, q_i) of the beam and the vector
// in the frame. The turned vector keeps q_2 and has components (s, q_2, g)
// with p.t = -|q|^2/2 (so |p + t| = |p|, p_1 = 0) and s^2 + q_2^2 + g^2 = |q|^2:
//   g = -(p_2 q_2 + |q|^2/2) / p_3,  s = +-sqrt(q_1^2 + q_3^2 - g^2).
// zeta = |p_3 s| / sqrt(|q|^2 (|p|^2 - |q|^2/4)), which is |e_2 . (s x p)|
// over |s x p|; its inverse square root is an exact one (1/sqrt), so every
// host computes the same value.
#include "integration/reflection_geometry.hpp"

#include <cmath>

#include "lib/ewald_rotation.hpp"

namespace zirp {
namespace {

constexpr float kDegPerRad = 57.29578f;

float length(const Vec3& v) { return std::sqrt(dot(v, v)); }

}  // namespace

int gonsys(const Vec3& a, const Vec3& b, Vec3& x, Mat3& e) {
  set_column(e, 1, a);
  set_column(e, 2, b);
  const int ier = unorm(e);
  for (int j = 0; j < 3; ++j) x[j] = dot(column(e, j), b);
  return ier;
}

AxisTurn rotlaueq(const Mat3& e, const Vec3& p, const Vec3& q) {
  AxisTurn out;
  const Vec3 e1 = column(e, 0), e2 = column(e, 1), e3 = column(e, 2);
  const float p2 = dot(p, e2), p3 = dot(p, e3);
  const float q1 = dot(q, e1), q2 = dot(q, e2), q3 = dot(q, e3);
  const float pp = dot(p, p), qq = dot(q, q);
  if (p3 == 0.0f || qq / 4.0f >= pp || qq <= 1e-6f) return out;

  const float g = -(p2 * q2 + qq / 2.0f) / p3;
  const float r = q1 * q1 + q3 * q3 - g * g;
  if (r <= 0.0f) return out;
  float s = std::sqrt(r);
  if (q1 < 0.0f) s = -s;

  for (int i = 0; i < 3; ++i) out.s[i] = p[i] + (s * e1[i] + q2 * e2[i] + g * e3[i]);
  out.angle = std::atan2(q3 * s - q1 * g, q3 * g + q1 * s) * kDegPerRad;
  out.zeta = std::abs(p3 * s) * (1.0f / std::sqrt(qq * (pp - qq / 4.0f)));
  out.ier = 0;
  return out;
}

ProfileAxes profsys(const Vec3& a, const Vec3& b) {
  ProfileAxes out;
  out.e1 = cross(b, a);
  const float ab = dot(a, b), bb = dot(b, b);
  for (int i = 0; i < 3; ++i) out.e2[i] = b[i] * ab - a[i] * bb;
  const float n1 = length(out.e1);
  out.sine = n1;
  if (n1 < 1e-6f) return out;
  const float n2 = length(out.e2);
  for (int i = 0; i < 3; ++i) {
    out.e1[i] /= n1;
    out.e2[i] /= n2;
  }
  out.sine = n1 / (length(a) * length(b));
  out.ier = 0;
  return out;
}

bool ray_position(const Vec3& v, float qx, float qy, float orgx, float orgy, float f,
                  const Mat3& ed, float& x, float& y) {
  const float e1 = dot(v, column(ed, 0)), e2 = dot(v, column(ed, 1)), e3 = dot(v, column(ed, 2));
  if (f * e3 <= 0.0f) return false;
  x = orgx + f * e1 / (qx * e3);
  y = orgy + f * e2 / (qy * e3);
  return true;
}

ReflectionPrediction diffgeo(const Vec3& s0, float qx, float qy, float orgx, float orgy, float f,
                        const Mat3& ed, const Vec3& h) {
  ReflectionPrediction out;
  const LaueSolution laue = laueqn(s0, h);
  const Vec3& v = laue.s;
  out.angle = laue.phi;
  if (dot(v, v) <= 0.0f || std::abs(out.angle) > 180.0f) return out;
  if (!ray_position(v, qx, qy, orgx, orgy, f, ed, out.x, out.y)) {
    out.x = out.y = 0.0f;
    return out;
  }
  const ProfileAxes axes = profsys(s0, v);
  set_column(out.frame, 0, axes.e1);
  set_column(out.frame, 1, axes.e2);
  if (axes.ier != 0 || axes.sine <= 0.0f) return out;
  const float scale = std::abs(qx * qy * f) / length(v);
  set_column(out.frame, 2, Vec3{v[0] * scale, v[1] * scale, v[2] * scale});
  out.ier = 0;
  return out;
}

}  // namespace zirp
