// One counted image taken into the running sums of the initial background
// table: its scale against the sums so far and its accumulation, pixel by
// pixel, from the image's codes.
//
// A prepared image gives each pixel a code in place of its value: a value
// >= 0 is a background pixel with that value (pixel units, dark current not
// subtracted); kKeepsMean a pixel that is marked or has no value, which
// keeps its mean; kKeepsMeanBelow the same for a pixel below the least
// valid value, which also counts one more invalid image; kAddsNothing a
// background pixel with a negative value.
//
// Scale sums of an image, over a block of pixels: over the pixels that are
// background on it (code >= 0) and have a running sum already (>= 0), A the
// sum of their running sums in four partial sums (pixel i of the block
// into sum i mod 4, the last n mod 4 pixels into the first; double
// precision), B the sum of their dark-subtracted values and their number.
// The blocks' sums are added in block order (scale_of); s = A / (n B).
//
// Accumulation with scale s after m counted images: a background pixel
// with d = (value - dark) s >= 0 adds d by the running rule
// (init_running_sum.hpp); a pixel that keeps its mean is scaled by
// (m + 1) / m. Single precision, as the table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zirp {

inline constexpr int32_t kKeepsMean = -1;
inline constexpr int32_t kKeepsMeanBelow = -2;
inline constexpr int32_t kAddsNothing = -4;

// The code of a pixel with value v (-3 when it has none), its markspot
// label and whether it was below the least valid value.
inline int32_t pixel_code(int32_t v, int32_t label, bool below) {
  if (label != 0) return below ? kKeepsMeanBelow : kKeepsMean;
  return v >= 0 ? v : kAddsNothing;
}

struct ScaleSums {
  std::array<double, 4> A{};
  int64_t B = 0;
  int64_t count = 0;

  // The sums of pixels [0, n) of a block.
  void add(const int32_t* code, const int32_t* dark, const float* bkg, size_t n);
};

// s = A / (n B) over the blocks' sums for the image after n >= 1 counted
// ones, when A, B > 0; else 1. `count` is the number of pixels summed.
float scale_of(std::span<const ScaleSums> blocks, int32_t n, int64_t& count);

// Accumulation of pixels [0, n) of a block of a counted image (codes
// `code`) with scale s, m images counted before it (f = (m + 1) / m, or 1),
// and the invalid count in I1BKG of each pixel below the least valid value
// (at most 127). With `next` (the codes of the next counted image) not
// null, also the scale sums of that image over the block as the
// accumulation leaves it, into `sums` (which must start empty). The same
// results as the pixel-by-pixel rule, four pixels at a time where the
// processor has the vector instructions.
void accumulate(const int32_t* code, const int32_t* next, const int32_t* dark, float* bkg,
                int8_t* I1BKG, size_t n, int32_t m, float s, float f, ScaleSums* sums);

// The invalid counts alone, for an image that is read but not counted.
void count_invalid(const int32_t* code, int8_t* I1BKG, size_t n);

// COUNTS: the mean of the dark-subtracted values summed, or the sum itself
// when there are fewer than two.
float mean_counts(int64_t sum, int64_t number);

}  // namespace zirp
