// Beam frame and corrected origin (see beam_frame.hpp).
#include "lib/beam_frame.hpp"

#include <cmath>

#include "lib/detector_geometry.hpp"

namespace zirp {
namespace {

Vec3 unit_or_same(const Vec3& v) {
  // Only an exactly zero length is caught; it would otherwise give NaN components.
  const float len = std::sqrt(dot(v, v));
  if (len == 0.0f) return v;
  return {v[0] / len, v[1] / len, v[2] / len};
}

}  // namespace

BeamFrame beam_frame(const Vec3& beam) {
  size_t k = 0;
  if (std::fabs(beam[0]) < std::fabs(beam[1])) k = 1;
  if (std::fabs(beam[2]) > std::fabs(beam[k])) k = 2;
  Vec3 b{1.0f, 1.0f, 1.0f};
  // With its largest component cleared, b cannot be parallel to a nonzero beam, so b1 does not
  // vanish. Beam (0, 0, 1) gives b = (1, 1, 0), b1 = (1, -1, 0) and b2 = (1, 1, 0) before scaling.
  b[k] = 0.0f;
  const Vec3 b1 = cross(b, beam);
  const Vec3 b2 = cross(beam, b1);
  return {unit_or_same(b1), unit_or_same(b2), unit_or_same(beam)};
}

std::array<float, 2> corrected_origin(const Vec3& beam, const std::array<float, 3>& correction,
                                      float qx, float qy, const DetectorPlacement& d) {
  const BeamFrame B = beam_frame(beam);
  const auto& c = correction;
  Vec3 v1{};
  // v1 needs no scaling to unit length, because its length cancels in pxbeam.
  for (size_t i = 0; i < 3; ++i) v1[i] = B.b3[i] + c[2] * (c[0] * B.b1[i] + c[1] * B.b2[i]);
  const PixelPoint x0 = pxbeam(qx, qy, d, beam);
  const PixelPoint x1 = pxbeam(qx, qy, d, v1);
  return {d.ORGX - x0.x + x1.x, d.ORGY - x0.y + x1.y};
}

}  // namespace zirp
