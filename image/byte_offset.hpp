// Byte-offset compression of signed 32-bit pixels (CBF). Each pixel, in
// image order, is stored as its difference to the previous pixel (0 before
// the first), taken modulo 2^32:
//   -127..127           one signed byte;
//   -32767..32767       the byte 0x80, then 16 bits little-endian;
//   otherwise           0x80, the 16-bit escape 0x8000, then 32 bits
//                       little-endian (no further escape).
// Decoding marks a pixel whose running value exceeds 2,000,000,000 as -3
// (no valid value) while the running value itself stays exact.
#pragma once

#include <cstdint>
#include <span>

#include "image/block_stream.hpp"

namespace zirp {

// Code length in bytes (1, 3 or 7) of the difference d.
inline int byte_offset_length(int32_t d) {
  if (d >= -127 && d <= 127) return 1;
  if (d >= -32767 && d <= 32767) return 3;
  return 7;
}

// Writes the code of the difference d to out (room for 7 bytes) and returns
// its length.
inline int byte_offset_put(int32_t d, uint8_t* out) {
  uint32_t u = static_cast<uint32_t>(d);
  if (d >= -127 && d <= 127) {
    out[0] = static_cast<uint8_t>(u);
    return 1;
  }
  out[0] = 0x80;
  if (d >= -32767 && d <= 32767) {
    out[1] = static_cast<uint8_t>(u);
    out[2] = static_cast<uint8_t>(u >> 8);
    return 3;
  }
  out[1] = 0x00;
  out[2] = 0x80;
  for (int k = 0; k < 4; ++k) out[3 + k] = static_cast<uint8_t>(u >> (8 * k));
  return 7;
}

// Difference of two pixel values modulo 2^32.
inline int32_t pixel_difference(int32_t value, int32_t previous) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) - static_cast<uint32_t>(previous));
}

// Size in bytes of the compressed pixels.
int64_t byte_offset_size(std::span<const int32_t> pixels);

// Decodes out.size() pixels from `in`, which stands at the first byte of the
// compressed stream. False when the stream ends early or a block cannot be
// read; the pixels decoded until then stay in `out`.
bool byte_offset_decode(BlockStream& in, std::span<int32_t> out);

}  // namespace zirp
