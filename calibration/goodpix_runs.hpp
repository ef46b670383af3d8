// The pixels of one detector row that a trusted-pixel test selects, as one
// run x = lo..hi of whole pixels (empty when lo > hi), found exactly.
//
// Each test is evaluated in single precision just as a pixel-by-pixel pass
// would evaluate it. Along a row every such value is a monotone function of
// x (a difference with a fixed operand, a product with a fixed factor and a
// sum with a fixed term are each monotone under rounding), or a "valley"
// that falls up to the shape's centre and rises after it. A run's ends are
// therefore found by a search from an estimate computed in double
// precision: a few evaluations per row, whatever the size of the shape.
#pragma once

#include <array>
#include <cstdint>

namespace zirp {

struct PixelRun {
  int32_t lo = 1;
  int32_t hi = 0;
  bool empty() const { return lo > hi; }
};

// Pixels inside or on the ellipse with the bounding box x1, x2, y1, y2:
// ((x - cx)/ax)^2 + ((y - cy)/ay)^2 <= 1.
class EllipseRows {
 public:
  explicit EllipseRows(const std::array<float, 4>& box);
  PixelRun row(int32_t y, int32_t nx) const;

 private:
  float cx_, cy_, ax_, ay_;
};

// Pixels strictly inside the rectangle x1 < x < x2, y1 < y < y2.
PixelRun rectangle_row(const std::array<float, 4>& r, int32_t y, int32_t nx);

// Pixels strictly inside the quadrilateral with corners P1..P4 (x, y
// pairs), either orientation: the cross products of the edges P1P2, P2P3,
// P3P4, P4P1 with the pixel all of one sign and none zero. Two runs, one
// per sign (at most one of them is not empty for a convex quadrilateral).
std::array<PixelRun, 2> quadrilateral_row(const std::array<float, 8>& q, int32_t y, int32_t nx);

// Normalised radius r = sqrt(((x - NX/2) 2/NX)^2 + ((y - NY/2) 2/NY)^2):
// the pixels where r is not above rmax, and the pixels with r < rmin.
struct RadiusRuns {
  PixelRun within_max;
  PixelRun below_min;
};
RadiusRuns radius_row(float rmin, float rmax, int32_t y, int32_t nx, int32_t ny);

}  // namespace zirp
