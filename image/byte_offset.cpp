// Byte-offset compression of signed 32-bit pixels: the size of the coded
// stream and the one-pass decoder over a block stream. The decoder takes
// whole pixels straight from the block held while at least 7 bytes are left
// in it, and byte by byte across block boundaries.
#include "image/byte_offset.hpp"

#include "image/image_types.hpp"

namespace zirp {
namespace {

constexpr int32_t kMaxValid = 2'000'000'000;

inline int32_t stored(uint32_t running) {
  int32_t v = static_cast<int32_t>(running);
  return v <= kMaxValid ? v : kNoPixel;
}

inline uint32_t le16(const uint8_t* p) {
  return static_cast<uint32_t>(static_cast<int32_t>(
      static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)))));
}

inline uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

constexpr uint32_t kEscape16 = 0xFFFF8000u;  // the 16-bit -32768, widened

// One difference read byte by byte (at a block boundary).
bool next_difference(BlockStream& in, uint32_t& d) {
  uint8_t b[4];
  if (!in.next(b[0])) return false;
  if (b[0] != 0x80) {
    d = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(b[0])));
    return true;
  }
  if (!in.next(b[0]) || !in.next(b[1])) return false;
  d = le16(b);
  if (d != kEscape16) return true;
  for (uint8_t& x : b) {
    if (!in.next(x)) return false;
  }
  d = le32(b);
  return true;
}

}  // namespace

int64_t byte_offset_size(std::span<const int32_t> pixels) {
  int64_t size = 0;
  int32_t previous = 0;
  for (int32_t v : pixels) {
    size += byte_offset_length(pixel_difference(v, previous));
    previous = v;
  }
  return size;
}

bool byte_offset_decode(BlockStream& in, std::span<int32_t> out) {
  const size_t n = out.size();
  int32_t* o = out.data();
  uint32_t v = 0;
  size_t i = 0;
  while (i < n) {
    std::span<const uint8_t> w = in.window();
    if (w.size() < 7) {
      uint32_t d;
      if (!next_difference(in, d)) return false;
      v += d;
      o[i++] = stored(v);
      continue;
    }
    const uint8_t* p = w.data();
    const uint8_t* const last = p + (w.size() - 7);  // a whole code fits from here on
    while (i < n && p <= last) {
      uint32_t d = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(p[0])));
      if (p[0] != 0x80) {
        p += 1;
      } else {
        d = le16(p + 1);
        if (d != kEscape16) {
          p += 3;
        } else {
          d = le32(p + 3);
          p += 7;
        }
      }
      v += d;
      o[i++] = stored(v);
    }
    in.advance(static_cast<size_t>(p - w.data()));
  }
  return true;
}

}  // namespace zirp
