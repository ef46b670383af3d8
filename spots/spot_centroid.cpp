// Spot centroid and spread (see spot_centroid.hpp).
#include "spots/spot_centroid.hpp"

#include <cmath>

namespace zirp {
namespace {

using V3 = std::array<float, 3>;

float dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross(const V3& a, const V3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

}  // namespace

// Works in two passes: the first sums weights, positions and unit directions, the second measures
// deviations from the mean direction. That mean is known only after the first pass, so weights and
// directions are kept in `scratch`.
SpotCentroid spotvar(int32_t NX, const CorrectionTables& tables, std::span<const int32_t> pixels,
                     std::span<const int8_t> strength, const std::array<float, 3>& beam,
                     const std::array<float, 9>& Q, SpotCentroidScratch& scratch) {
  SpotCentroid c;
  scratch.weight.clear();
  scratch.direction.clear();
  V3 S{0.0f, 0.0f, 0.0f};
  float sx = 0.0f, sy = 0.0f;
  for (const int32_t p : pixels) {
    // Turns the 0-based index into 1-based coordinates: with NX = 1000, p = 2050 gives x = 51, y =
    // 3.
    const int32_t x = p % NX + 1;
    const int32_t y = p / NX + 1;
    const int32_t node = tables.pixel_node(x, y);
    // A table entry of 14 moves x = 100 to 101.4.
    const float xc = static_cast<float>(x) + static_cast<float>(tables.X[node]) / 10.0f;
    const float yc = static_cast<float>(y) + static_cast<float>(tables.Y[node]) / 10.0f;
    V3 d;
    for (int i = 0; i < 3; ++i) d[i] = xc * Q[i] + yc * Q[3 + i] + Q[6 + i];
    const float length = std::sqrt(dot(d, d));
    // A pixel without a direction is left out of every sum, the strength included, so centroid and
    // spreads rest on the same pixels.
    if (!(length > 0.0f)) continue;
    const V3 u{d[0] / length, d[1] / length, d[2] / length};
    const float w = static_cast<float>(strength[p]);
    scratch.weight.push_back(w);
    scratch.direction.push_back(u);
    for (int i = 0; i < 3; ++i) S[i] += w * u[i];
    c.strength += w;
    sx += w * xc;
    sy += w * yc;
  }
  const float g = std::sqrt(dot(S, S));
  // The negated tests also catch NaN, and they guard the divisions by c.strength and g below.
  if (scratch.weight.empty() || !(c.strength > 0.0f) || !(g > 0.0f)) {
    c.x = -1.0f;
    c.y = -1.0f;
    return c;
  }
  c.x = sx / c.strength;
  c.y = sy / c.strength;
  const V3 s{S[0] / g, S[1] / g, S[2] / g};
  // Normalising e1 afterwards makes the spreads independent of the length of `beam`.
  V3 e1 = cross(s, beam);
  const float n1 = std::sqrt(dot(e1, e1));
  if (!(n1 > 0.0f)) return c;  // s parallel to the beam: no spread axes
  for (float& e : e1) e /= n1;
  // Already of unit length, since s and e1 are perpendicular unit vectors.
  const V3 e2 = cross(s, e1);
  float v1 = 0.0f, v2 = 0.0f;
  for (size_t k = 0; k < scratch.weight.size(); ++k) {
    const V3& u = scratch.direction[k];
    const V3 r{u[0] - s[0], u[1] - s[1], u[2] - s[2]};
    // A direction 0.001 away from s along e1 adds weight * 1E-6 to v1 and nothing to v2.
    const float a = dot(e1, r), b = dot(e2, r);
    v1 += scratch.weight[k] * a * a;
    v2 += scratch.weight[k] * b * b;
  }
  c.spread1 = v1 / c.strength;
  c.spread2 = v2 / c.strength;
  return c;
}

}  // namespace zirp
