// Rotation matrices from the axis-angle formula
//   R = c I + s [n]x + (1 - c) n n^T
// written out element by element, and the small-rotation form
//   R = e I + v v^T / (1 + e) + [v]x,  e = sqrt(1 - |v|^2),
// which equals R(v/|v|, arcsin |v|) without any trigonometric call.
#include "lib/rotations.hpp"

#include <cmath>

namespace zirp {
namespace {

constexpr double kDegPerRad = 57.29577951308232;

template <class T>
std::array<T, 9> axis_angle(const std::array<T, 3>& n, T c, T s) {
  const T t = T(1) - c;
  std::array<T, 9> r{};
  auto R = [&r](int i, int j) -> T& { return r[i + 3 * j]; };
  R(0, 0) = t * n[0] * n[0] + c;
  R(1, 1) = t * n[1] * n[1] + c;
  R(2, 2) = t * n[2] * n[2] + c;
  R(0, 1) = t * n[0] * n[1] - s * n[2];
  R(1, 0) = t * n[0] * n[1] + s * n[2];
  R(0, 2) = t * n[0] * n[2] + s * n[1];
  R(2, 0) = t * n[0] * n[2] - s * n[1];
  R(1, 2) = t * n[1] * n[2] - s * n[0];
  R(2, 1) = t * n[1] * n[2] + s * n[0];
  return r;
}

}  // namespace

int rotmat(const Vec3& axis, float c, float s, Mat3& r) {
  const float q = dot(axis, axis);
  if (q <= 1e-5f) {
    r = identity3<float>();
    return -1;
  }
  const float len = std::sqrt(q);
  r = axis_angle<float>({axis[0] / len, axis[1] / len, axis[2] / len}, c, s);
  return 0;
}

DMat3 drotmat(const DVec3& axis, double phi_deg) {
  const double len = std::sqrt(dot(axis, axis));
  DVec3 n{0.0, 0.0, 0.0};
  double angle = 0.0;
  if (len > 0.0 && std::abs(phi_deg) > 0.0) {
    n = {axis[0] / len, axis[1] / len, axis[2] / len};
    angle = phi_deg / kDegPerRad;
  }
  return axis_angle<double>(n, std::cos(angle), std::sin(angle));
}

int smallrot(const DVec3& v, DMat3& r) {
  const double d = dot(v, v);
  if (d >= 0.99) return -1;
  const double e = std::sqrt(1.0 - d);
  const double f = 1.0 / (1.0 + e);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) r[i + 3 * j] = v[i] * v[j] * f + (i == j ? e : 0.0);
  r[0 + 3 * 1] -= v[2];
  r[1 + 3 * 0] += v[2];
  r[0 + 3 * 2] += v[1];
  r[2 + 3 * 0] -= v[1];
  r[1 + 3 * 2] -= v[0];
  r[2 + 3 * 1] += v[0];
  return 0;
}

}  // namespace zirp
