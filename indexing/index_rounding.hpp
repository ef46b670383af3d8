// Rounding of fractional indices: the nearest integer with halves taken away
// from zero, its checked form that refuses a value that is not finite or too
// large to give an index, the 16-bit index triple of the indexing and
// integration workers with its range test, and the distance of a value from
// its nearest integer. Dimensionless.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

namespace zirp {

// An index triple h, k, l as the worker tables hold it; (0, 0, 0) marks a
// spot without index.
using Hkl = std::array<int16_t, 3>;

// Largest magnitude of a fractional index that is rounded to an index.
// Sums of a few thousand such indices still fit 64 bits, and every
// index that can be stored (16 bits) lies far inside.
inline constexpr double kMaxFractionalIndex = 1.0e9;

// Nearest integer of x, halves away from zero (2.5 -> 3, -2.5 -> -3).
// Valid for |x| below 2^31.
inline int32_t nint(double x) { return static_cast<int32_t>(std::round(x)); }

// Nearest integer of x, or nothing when x is not finite or its magnitude
// exceeds kMaxFractionalIndex.
inline std::optional<int32_t> checked_nint(double x) {
  if (!(std::fabs(x) <= kMaxFractionalIndex)) return std::nullopt;
  return static_cast<int32_t>(std::round(x));
}

inline bool fits_int16(int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; }

// The triple (h, k, l) when all three fit 16 bits, else nothing.
inline std::optional<Hkl> to_hkl(int64_t h, int64_t k, int64_t l) {
  if (!fits_int16(h) || !fits_int16(k) || !fits_int16(l)) return std::nullopt;
  return Hkl{static_cast<int16_t>(h), static_cast<int16_t>(k), static_cast<int16_t>(l)};
}

inline bool is_zero(const Hkl& h) { return h[0] == 0 && h[1] == 0 && h[2] == 0; }

// |x - nearest integer of x| in single precision, exact: below 2^22 the
// sum with 1.5 * 2^23 rounds x to an integer (ties to even, which gives the
// same distance as ties away from zero); above it x has at most one binary
// place and std::round is exact. NaN for NaN, NaN for infinities.
inline float distance_to_integer(float x) {
  constexpr float kShift = 12582912.0f;  // 1.5 * 2^23
  const float a = std::fabs(x);
  if (a < 4194304.0f) return std::fabs(a - ((a + kShift) - kShift));
  return std::fabs(a - std::round(a));
}

}  // namespace zirp
