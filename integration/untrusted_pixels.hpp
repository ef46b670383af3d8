// The pixels a calibration table marks untrusted (value -3 in BKGINIT.cbf),
// kept as spans along the rows: an image marks them row by row without
// reading a table of its own size, and a detector's untrusted pixels
// (module gaps, shadows, rectangles of the user's) form few spans per row.
// Pixel (x, y) is 1-based; row y holds nx values, x fastest.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace zirp {

class UntrustedPixels {
 public:
  // The spans of the pixels of `table` (nx x ny values) equal to -3.
  static UntrustedPixels of_table(std::span<const int32_t> table, int32_t nx, int32_t ny);

  // Sets the untrusted pixels of row y (its nx values `row`) to -3.
  void mark_row(int32_t y, std::span<int32_t> row) const;

 private:
  std::vector<uint32_t> row_start_;            // ny + 1: spans of row y start at [y - 1]
  std::vector<std::array<int32_t, 2>> spans_;  // x - 1 of the first pixel, x of the last
};

}  // namespace zirp
