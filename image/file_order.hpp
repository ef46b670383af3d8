// Multi-byte values of an image file taken in the file's byte order,
// whatever the machine's: unsigned and two's-complement signed 16- and
// 32-bit integers and 32-bit reals assembled from bytes, and the byte order
// that a header value tells. The caller makes sure the bytes are there.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace zirp {

enum class ByteOrder { Little, Big };

inline uint16_t load_u16(const std::byte* p, ByteOrder o) {
  const auto b0 = static_cast<uint16_t>(p[0]);
  const auto b1 = static_cast<uint16_t>(p[1]);
  return o == ByteOrder::Little ? static_cast<uint16_t>(b0 | (b1 << 8))
                                : static_cast<uint16_t>(b1 | (b0 << 8));
}

inline uint32_t load_u32(const std::byte* p, ByteOrder o) {
  uint32_t v = 0;
  if (o == ByteOrder::Little) {
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint32_t>(p[i]);
  } else {
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint32_t>(p[i]);
  }
  return v;
}

inline int16_t load_i16(const std::byte* p, ByteOrder o) {
  return static_cast<int16_t>(load_u16(p, o));
}

inline int32_t load_i32(const std::byte* p, ByteOrder o) {
  return static_cast<int32_t>(load_u32(p, o));
}

// An IEEE single-precision real.
inline float load_f32(const std::byte* p, ByteOrder o) {
  return std::bit_cast<float>(load_u32(p, o));
}

// The byte order of a file whose signed 32-bit header value at p must pass
// `fits` (a magic number, a range): little-endian when its little-endian
// reading fits, big-endian otherwise. Whether the value fits in the order
// found is for the caller to test.
template <class Fits>
ByteOrder order_where_fits(const std::byte* p, Fits fits) {
  return fits(load_i32(p, ByteOrder::Little)) ? ByteOrder::Little : ByteOrder::Big;
}

}  // namespace zirp
