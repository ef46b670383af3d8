// The spatial correction tables X-CORRECTIONS.cbf and Y-CORRECTIONS.cbf and
// the one rule by which every reader applies them.
//
// Both tables sample the detector on a grid of nodes four pixels apart:
// MX = (NX - 2)/4 and MY = (NY - 2)/4 (divisions truncate toward zero), so a
// table holds (MX + 1) x (MY + 1) signed 32-bit entries, x fastest, each the
// correction of its node in tenths of a pixel. Pixel (x, y), counted from 1,
// belongs to node ((x - 2)/4, (y - 2)/4): pixels 1..5 to node 0, pixels
// 4k + 2 .. 4k + 5 to node k; pixel NX always falls on node MX. There is no
// interpolation: the corrected position of a pixel is x + X/10, y + Y/10 with
// X, Y the entries of its node. A real position (a predicted spot) first
// takes the pixel nearest to it (halves away from zero); its node is clamped
// to the grid, so a position off the detector uses the nearest edge node.
// An X entry above kUnusableNode marks the node as unusable.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace zirp {

inline constexpr std::string_view kXCorrectionsFile = "X-CORRECTIONS.cbf";
inline constexpr std::string_view kYCorrectionsFile = "Y-CORRECTIONS.cbf";

// An X entry above this (more than 100 pixels) makes its node unusable.
inline constexpr int32_t kUnusableNode = 1000;

// read_correction_tables status.
inline constexpr int32_t kTablesRead = 0;
inline constexpr int32_t kTablesUnreadable = -2;  // missing, unreadable or of the wrong size

// The last node index along a detector side of n pixels: (n - 2)/4.
constexpr int32_t last_node(int32_t n) { return (n - 2) / 4; }

// rnd(e/10): an entry in tenths as whole pixels, halves away from zero.
constexpr int32_t rounded_pixels(int32_t tenths) {
  const int64_t e = tenths;
  return static_cast<int32_t>(e >= 0 ? (e + 5) / 10 : -((5 - e) / 10));
}

struct CorrectionTables {
  int32_t MX = -1;         // last node index along x
  int32_t MY = -1;         // last node index along y
  std::vector<int32_t> X;  // x corrections, tenths of a pixel
  std::vector<int32_t> Y;  // y corrections, tenths of a pixel

  // Zero tables of the node grid of an NX x NY detector (NX, NY >= 1).
  static CorrectionTables zero(int32_t NX, int32_t NY);

  int32_t width() const { return MX + 1; }
  int32_t height() const { return MY + 1; }

  // Node of pixel (x, y), 1 <= x <= NX, 1 <= y <= NY.
  int32_t pixel_node(int32_t x, int32_t y) const { return ((y - 2) / 4) * (MX + 1) + (x - 2) / 4; }

  // Node of a real position: the node of the pixel nearest to it, clamped
  // to 0..MX and 0..MY (a NaN coordinate takes node 0).
  int32_t position_node(double x, double y) const {
    return clamped_node(y, MY) * (MX + 1) + clamped_node(x, MX);
  }

 private:
  static int32_t clamped_node(double v, int32_t last) {
    // Far outside the grid every value gives an edge node; bounding first
    // keeps the conversion to an integer defined.
    const double hi = 4.0 * last + 8.0;
    if (!(v > -8.0)) return 0;
    if (v > hi) return last;
    // rnd(v), halves away from zero: the truncation, and the exact
    // remainder decides.
    int32_t p = static_cast<int32_t>(v);
    const double rest = v - p;
    p += (rest >= 0.5) - (rest <= -0.5);
    const int32_t k = (p - 2) / 4;
    return k < 0 ? 0 : (k > last ? last : k);
  }
};

// One table image alone: image/table_image.hpp (read_table_image).

// Reads X-CORRECTIONS.cbf and then Y-CORRECTIONS.cbf from the working
// directory for an NX x NY detector into `t`: each is looked up (no waiting;
// a compressed copy goes to the caller's scratch file `scratch`, which the
// caller removes) and read by the CBF reader on file handle `unit`. A table
// counts as read only when the reader reports success and the image is
// exactly (MX + 1) x (MY + 1). Returns kTablesRead, or kTablesUnreadable with
// both tables zero (also when NX or NY is below 1; then they are empty).
int32_t read_correction_tables(int unit, std::string_view scratch, int32_t NX, int32_t NY,
                               CorrectionTables& t);

}  // namespace zirp
