// Pixels of a reflection on its profile grid.
//
// A pixel (x, y) first takes its corrected position (x + X/10, y + Y/10,
// X, Y the correction-table entries of its node, tenths of a pixel), then
// its laboratory vector L = QEDSL (xc, yc, 1) in mm. With the reflection
// frame e1, e2, e3 of diffgeo and the scale c = (n + 0.5) 57.29578 / PRANGE
// (grid steps per radian), its grid coordinates are u = c (e1.L)/|L|,
// v = c (e2.L)/|L| and its grid area a = c^2 |e3.L| / |L|^4 (c^2 times the
// solid angle of the pixel). Single precision.
#pragma once

#include <cmath>
#include <cstdint>

#include "image/correction_tables.hpp"
#include "lib/small_linalg.hpp"

namespace zirp {

// Profile grid point (i, j), i, j = -n..n, stored at (i + n) + (2n+1)(j + n).
inline int32_t grid_index(int32_t n, int32_t i, int32_t j) {
  return (i + n) + (2 * n + 1) * (j + n);
}

struct PixelPosition {
  float x = 0.0f;
  float y = 0.0f;
};

// Corrected position of pixel (x, y), 1-based.
inline PixelPosition corrected_pixel(const CorrectionTables& t, int32_t x, int32_t y) {
  const int32_t k = t.pixel_node(x, y);
  return {static_cast<float>(x) + static_cast<float>(t.X[k]) / 10.0f,
          static_cast<float>(y) + static_cast<float>(t.Y[k]) / 10.0f};
}

// A centroid of whole-pixel coordinates moved by the correction of the
// node of its nearest pixel.
inline PixelPosition corrected_centroid(const CorrectionTables& t, double x, double y) {
  const int32_t k = t.position_node(x, y);
  return {static_cast<float>(x + static_cast<float>(t.X[k]) / 10.0f),
          static_cast<float>(y + static_cast<float>(t.Y[k]) / 10.0f)};
}

struct GridPixel {
  float u = 0.0f;  // grid coordinates, steps
  float v = 0.0f;
  float a = 0.0f;  // grid area of the pixel, steps^2
};

class ReflectionGrid {
 public:
  ReflectionGrid(const Mat3& qedsl, const Mat3& frame, float prange, int32_t n)
      : q_(qedsl),
        e1_(column(frame, 0)),
        e2_(column(frame, 1)),
        e3_(column(frame, 2)),
        c_((static_cast<float>(n) + 0.5f) * 57.29578f / prange) {}

  float scale() const { return c_; }

  GridPixel map(const PixelPosition& p) const {
    const Vec3 l = matvec(q_, Vec3{p.x, p.y, 1.0f});
    const float len = std::sqrt(dot(l, l));
    const float len2 = len * len;
    return {c_ * dot(e1_, l) / len, c_ * dot(e2_, l) / len,
            c_ * c_ * std::abs(dot(e3_, l)) / (len2 * len2)};
  }

 private:
  Mat3 q_;
  Vec3 e1_, e2_, e3_;
  float c_;
};

}  // namespace zirp
