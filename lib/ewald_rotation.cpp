// With g = |H|^2, o = |S0|^2, r = S0 . H and t = g o - r^2:
//   tau = sqrt((o - g/4) g / t),  alpha = (g/2 + r tau) / o,
//   S = (1 - alpha) S0 + tau H,
// the beam turned in the plane of S0 and H. The cosine between H and the
// rotated vector S - S0 is u = tau - alpha r / g, and the angle is
// arcsin(sqrt(1 - u^2)) with the sign of g + 2 r.
#include "lib/ewald_rotation.hpp"

#include <algorithm>
#include <cmath>

namespace zirp {
namespace {

constexpr double kDegPerRadEwald = 57.2957795;

}  // namespace

DLaueSolution dlaueqn(const DVec3& s0, const DVec3& h) {
  DLaueSolution out{s0, 0.0};
  const double g = dot(h, h);
  if (g <= 0.0) return out;
  const double o = dot(s0, s0);
  const double r = dot(s0, h);
  const double t = g * o - r * r;
  if (t <= 0.0 || o - 0.25 * g <= 0.0) {
    out.phi = kEwaldUnreachable;
    return out;
  }
  const double tau = std::sqrt((o - 0.25 * g) * g / t);
  const double alpha = (0.5 * g + r * tau) / o;
  for (int i = 0; i < 3; ++i) out.s[i] = (1.0 - alpha) * s0[i] + tau * h[i];
  const double u = tau - alpha * r / g;
  const double phi = kDegPerRadEwald * std::asin(std::sqrt(std::max(0.0, 1.0 - u * u)));
  out.phi = g + 2.0 * r < 0.0 ? -phi : phi;
  return out;
}

LaueSolution laueqn(const Vec3& s0, const Vec3& h) {
  const DLaueSolution d = dlaueqn({s0[0], s0[1], s0[2]}, {h[0], h[1], h[2]});
  return {{static_cast<float>(d.s[0]), static_cast<float>(d.s[1]), static_cast<float>(d.s[2])},
          static_cast<float>(d.phi)};
}

}  // namespace zirp
