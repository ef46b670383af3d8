// Good boxes of one detector segment of an image (gainseg1): the number of
// boxes of (2 NBX + 1) x (2 NBY + 1) pixels whose ratio of sample variance
// to mean agrees with that of the other boxes of the segment. The boxes are
// measured exactly as the gain estimate measures them (gain_estimate.hpp:
// one box pass for both), without a dark-current table: only the boxes
// lying wholly inside the segment, pixels below 0 skipped, a box valid
// with at least two pixels, a positive mean and a positive sum of squared
// deviations; ratios above the robust mean + 6 robust standard deviations
// of the segment's ratios are cut, and the boxes whose ratio is left above
// 0 are good. A segment with fewer than two valid boxes has none.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace zirp {

// Work space of gainseg1 kept by a caller that counts many images, so that
// no call allocates.
struct GoodBoxScratch {
  std::vector<float> box_table;
  std::vector<float> ratios;
};

// The good boxes of `segment` (first x, last x, first y, last y; 1-based,
// inclusive) of the nx x ny image `pixels`. `capacity` is the largest box
// table the caller allows (largest_box_count); a segment whose table would
// be larger, or that does not lie inside the image, stops the process with
// " !!! ERROR !!! ASSERT VIOLATION:: GAINSEG1". 0 when a box side is below 1.
int32_t gainseg1(int32_t nx, int32_t ny, std::span<const int32_t> pixels,
                 const std::array<int32_t, 4>& segment, int64_t capacity, int32_t nbx, int32_t nby,
                 GoodBoxScratch& scratch);

// The largest box table over the segments: the most of
// ((x2 - x1) div (2 NBX + 1) + 1) x ((y2 - y1) div (2 NBY + 1) + 1);
// 0 without segments or when a box side is below 1.
int64_t largest_box_count(std::span<const std::array<int32_t, 4>> segments, int32_t nbx,
                          int32_t nby);

}  // namespace zirp
