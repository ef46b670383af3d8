// Prediction and frame first (laueqn, profsys, ray position), then the
// background level by selection and one pass over the signal pixels.
#include "integration/spot_size.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "integration/profile_grid.hpp"
#include "integration/reflection_geometry.hpp"
#include "lib/ewald_rotation.hpp"
#include "lib/robust_stats.hpp"

namespace zirp {
namespace {

constexpr float kDegPerRad = 57.29578f;

// Pixel value minus dark current, kept within 32 bits.
int32_t dark_subtracted(int32_t v, int32_t d) {
  // Widened before subtracting, since the difference of two 32-bit values can overflow 32 bits.
  const int64_t x = static_cast<int64_t>(v) - d;
  return static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
}

}  // namespace

SpotSize spotsize(int32_t nx, const CorrectionTables& xy, std::span<const int32_t> image,
                  std::span<const int32_t> dark, std::span<const int8_t> cls,
                  std::span<const HklRecord> records, const Vec3& h, const Vec3& s0,
                  const Mat3& qedsl, const Mat3& ed, float qx, float qy, float orgx, float orgy,
                  float f) {
  // ier starts at -1, so an early return reports failure without setting it; 0 is stored only at
  // the very end.
  SpotSize out;
  if (records.empty()) return out;

  // 1. Prediction and frame.
  const LaueSolution laue = laueqn(s0, h);
  out.angle = laue.phi;
  if (std::abs(out.angle) > 180.0f) return out;
  const ProfileAxes axes = profsys(s0, laue.s);
  set_column(out.frame, 0, axes.e1);
  set_column(out.frame, 1, axes.e2);
  if (axes.ier != 0) return out;
  if (!ray_position(laue.s, qx, qy, orgx, orgy, f, ed, out.xcal, out.ycal)) {
    out.xcal = out.ycal = 0.0f;
    return out;
  }

  // Pixel coordinates r[3], r[4] count from 1: with nx = 100, pixel (3, 2) gives 2 + 100 * 1 =
  // 102.
  auto index = [nx](const HklRecord& r) {
    return static_cast<size_t>(r[3] - 1) + static_cast<size_t>(nx) * static_cast<size_t>(r[4] - 1);
  };

  // 2. Background level.
  std::vector<int32_t> bkg;
  bkg.reserve(records.size());
  for (const HklRecord& r : records) {
    const size_t p = index(r);
    // Pixels of a negative class enter neither the background nor the signal sums.
    if (cls[p] == 0 || cls[p] == 1) bkg.push_back(dark_subtracted(image[p], dark[p]));
  }
  if (bkg.size() < 3) return out;
  // The rank counts from 1, hence rank - 1 below. The size test keeps it at least 1: 3 values give
  // rank 1, the smallest, and 5 give rank 2.
  const int64_t rank = static_cast<int64_t>(bkg.size()) / 2;
  median(bkg, rank);
  const float level = static_cast<float>(bkg[rank - 1]);

  // 3. Signal above the level.
  const Vec3 c1 = column(out.frame, 0), c2 = column(out.frame, 1);
  double t = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (const HklRecord& r : records) {
    const size_t p = index(r);
    if (cls[p] < 2) continue;
    const float a = static_cast<float>(dark_subtracted(image[p], dark[p])) - level;
    if (a <= 0.0f) continue;
    const PixelPosition c = corrected_pixel(xy, r[3], r[4]);
    Vec3 u = matvec(qedsl, Vec3{c.x, c.y, 1.0f});
    const float len = std::sqrt(dot(u, u));
    for (float& e : u) e /= len;
    // c1 and c2 are perpendicular to the predicted beam, so these components of a unit vector are
    // small-angle offsets from it, taken as radians when the spreads are formed.
    const float pp = dot(c1, u), qq = dot(c2, u);
    t += a;
    sx += a * c.x;
    sy += a * c.y;
    sxx += a * pp * pp;
    syy += a * qq * qq;
    sxy += a * pp * qq;
  }
  // Leaves before the divisions by t; the prediction, angle and frame already in out stay valid
  // for the caller.
  if (t <= 0.0) {
    out.ier = -2;
    return out;
  }
  out.total = static_cast<float>(t);
  out.xobs = static_cast<float>(sx / t);
  out.yobs = static_cast<float>(sy / t);
  // A correlation only where the spread is two-dimensional: sqrt(Sxx Syy)
  // exceeds |Sxy| beyond rounding (a single pixel keeps the raw sum).
  const double root = std::sqrt(sxx * syy);
  // A zero sxx or syy also counts as flat (0 <= 0), which keeps a zero root out of the division.
  // With sxx = 4, syy = 9, sxy = 3 the difference is 27, and the correlation 3 / 6 = 0.5.
  const bool flat = sxx * syy - sxy * sxy <= 1e-6 * sxx * syy;
  out.spread[2] = static_cast<float>(flat ? sxy : sxy / root);
  out.spread[0] = static_cast<float>(std::sqrt(sxx / t)) * kDegPerRad;
  out.spread[1] = static_cast<float>(std::sqrt(syy / t)) * kDegPerRad;
  out.ier = 0;
  return out;
}

}  // namespace zirp
