// Multi-byte values of the TIFF, SMV, RAXIS and BRUKER image files, taken
// from raw bytes in the file's byte order whatever the machine's, and the
// widening of 16-bit values that these formats store divided by a ratio.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "image/image_types.hpp"

namespace zirp {

inline uint16_t load_u16(const std::byte* p, bool big) {
  auto b0 = static_cast<uint16_t>(p[0]);
  auto b1 = static_cast<uint16_t>(p[1]);
  return big ? static_cast<uint16_t>((b0 << 8) | b1) : static_cast<uint16_t>((b1 << 8) | b0);
}

inline uint32_t load_u32(const std::byte* p, bool big) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    uint32_t b = static_cast<uint32_t>(p[big ? i : 3 - i]);
    v = (v << 8) | b;
  }
  return v;
}

inline int16_t load_i16(const std::byte* p, bool big) {
  return static_cast<int16_t>(load_u16(p, big));
}
inline int32_t load_i32(const std::byte* p, bool big) {
  return static_cast<int32_t>(load_u32(p, big));
}
inline float load_f32(const std::byte* p, bool big) { return std::bit_cast<float>(load_u32(p, big)); }

inline constexpr bool kMachineIsBigEndian = std::endian::native == std::endian::big;

// The nearest integer (halves away from zero) to lifted * ratio, computed in
// single precision: a stored 16-bit value lifted by its base and widened by
// the format's ratio. Values beyond the 32-bit range saturate; a product
// that is not a number (a damaged ratio) gives the no-value marker.
inline int32_t widen_by_ratio(int32_t lifted, float ratio) {
  float p = static_cast<float>(lifted) * ratio;
  if (std::isnan(p)) return kNoPixel;
  if (p >= 2147483648.0f) return INT32_MAX;
  if (p < -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(std::lround(p));
}

}  // namespace zirp
