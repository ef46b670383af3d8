// Untrusted pixels as spans along the rows (see untrusted_pixels.hpp).
#include "integration/untrusted_pixels.hpp"

#include <algorithm>

#include "image/image_types.hpp"

namespace zirp {

// Each run of kNoPixel is stored half-open and 0-based as {first, x}: a row -3 5 -3 -3 gives {0,
// 1} and {2, 4}. The table must hold nx * ny values.
UntrustedPixels UntrustedPixels::of_table(std::span<const int32_t> table, int32_t nx, int32_t ny) {
  UntrustedPixels u;
  u.row_start_.reserve(static_cast<size_t>(ny) + 1);
  for (int32_t y = 0; y < ny; ++y) {
    u.row_start_.push_back(static_cast<uint32_t>(u.spans_.size()));
    const int32_t* row = table.data() + static_cast<size_t>(y) * static_cast<size_t>(nx);
    for (int32_t x = 0; x < nx;) {
      if (row[x] != kNoPixel) {
        ++x;
        continue;
      }
      const int32_t first = x;
      while (x < nx && row[x] == kNoPixel) ++x;
      u.spans_.push_back({first, x});
    }
  }
  // Closing entry: it gives row ny an end, which mark_row reads as row_start_[r + 1].
  u.row_start_.push_back(static_cast<uint32_t>(u.spans_.size()));
  return u;
}

void UntrustedPixels::mark_row(int32_t y, std::span<int32_t> row) const {
  const size_t r = static_cast<size_t>(y - 1);
  // Needs 1 <= y <= ny and a row of nx values; neither is checked.
  for (uint32_t i = row_start_[r]; i < row_start_[r + 1]; ++i) {
    std::fill(row.begin() + spans_[i][0], row.begin() + spans_[i][1], kNoPixel);
  }
}

}  // namespace zirp
