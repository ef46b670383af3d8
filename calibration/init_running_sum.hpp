// The running rule by which the gain and background tables of the INIT step
// build a per-pixel sum in one pass over the images: after n counted
// images a pixel's sum stands for n times its value. A pixel's first value
// is taken for all images counted so far ((n + 1) v); a later one is
// added; a counted image that gives the pixel no value scales its sum by
// (n + 1) / n. Dividing by the number of counted images at the end gives
// the table value. The rule is not the mean of the values given (2.0, none,
// 4.0 over three images end at 8.0 / 3).
//
// A sum of -1 means no value yet; other negative sums (untrusted pixels)
// never change. Single precision.
#pragma once

#include <cstdint>

namespace zirp {

inline constexpr float kNoValueYet = -1.0f;

// The sum after a counted image that gives the pixel the value v, n images
// having been counted before it.
inline float add_to_running_sum(float sum, float v, int32_t n) {
  if (sum == kNoValueYet) return static_cast<float>(n + 1) * v;
  if (sum > kNoValueYet) return sum + v;
  return sum;
}

// f = (n + 1) / n for the image counted after n >= 1 others, else 1.
inline float keep_mean_factor(int32_t n) {
  return n >= 1 ? static_cast<float>(n + 1) / static_cast<float>(n) : 1.0f;
}

// The sum after a counted image that gives the pixel no value (factor f of
// keep_mean_factor).
inline float keep_running_mean(float sum, float f) { return sum > 0.0f ? sum * f : sum; }

}  // namespace zirp
