// Test fixtures for the packed-image, MAR345, MAR, CCP4, STOE and HARVARD
// readers: byte-by-byte file builders in either byte order, a packer of the
// "CCP4 packed image" coding written from its description, independent of
// the decoder under test, and builders of whole MAR345, MAR, STOE and
// HARVARD files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "image/image_types.hpp"
#include "support/file_bytes.hpp"

namespace zirp::test {

// The header of a square image with square pixels.
inline void expect_header(const ImageHeader& h, int32_t n, float q) {
  EXPECT_EQ(h.nx, n);
  EXPECT_EQ(h.ny, n);
  EXPECT_FLOAT_EQ(h.qx, q);
  EXPECT_FLOAT_EQ(h.qy, q);
}

// Bits written least significant first.
struct BitWriter {
  std::vector<uint8_t> out;
  uint64_t acc = 0;
  int n = 0;
  void put(uint64_t v, int bits) {
    for (int i = 0; i < bits; ++i) {
      acc |= ((v >> i) & 1u) << n;
      if (++n == 8) {
        out.push_back(static_cast<uint8_t>(acc));
        acc = 0;
        n = 0;
      }
    }
  }
  std::vector<uint8_t> finish() {
    if (n > 0) out.push_back(static_cast<uint8_t>(acc));
    acc = 0;
    n = 0;
    return out;
  }
};

// The size line a packer writes, with its leading and trailing newline.
inline std::string size_line(int nx, int ny) {
  char s[64];
  std::snprintf(s, sizeof s, "\nCCP4 packed image, X: %04d, Y: %04d\n", nx, ny);
  return s;
}

// Prediction of pixel k from the pixels before it.
inline int32_t predict(const std::vector<int16_t>& v, int64_t k, int64_t nx) {
  if (k == 0) return 0;
  if (k <= nx) return v[k - 1];
  return (v[k - 1] + v[k - nx - 1] + v[k - nx] + v[k - nx + 1] + 2) / 4;
}

// Packs a 16-bit image: size line, then blocks of up to 128 differences,
// each block with the narrowest width that holds all of its values.
inline std::vector<uint8_t> pack_image(const std::vector<int16_t>& img, int nx, int ny) {
  static constexpr int kWidths[8] = {0, 4, 5, 6, 7, 8, 16, 32};
  const int64_t total = int64_t{nx} * ny;
  std::vector<int32_t> diff(static_cast<size_t>(total));
  for (int64_t k = 0; k < total; ++k) diff[k] = img[k] - predict(img, k, nx);
  BitWriter w;
  for (int64_t k = 0; k < total;) {
    int c = 7;
    while ((int64_t{1} << c) > total - k) --c;
    const int64_t count = int64_t{1} << c;
    int sel = 0;
    for (int64_t i = k; i < k + count; ++i) {
      while (sel < 7 && (kWidths[sel] == 0 ? diff[i] != 0
                                           : (diff[i] < -(int64_t{1} << (kWidths[sel] - 1)) ||
                                              diff[i] >= (int64_t{1} << (kWidths[sel] - 1))))) {
        ++sel;
      }
    }
    w.put(static_cast<uint64_t>(c | (sel << 3)), 6);
    for (int64_t i = k; i < k + count; ++i) {
      w.put(static_cast<uint32_t>(diff[i]), kWidths[sel]);
    }
    k += count;
  }
  Bytes out;
  out.text(size_line(nx, ny)).append(w.finish());
  return out.v;
}

// A test image with smooth areas, noise, and extreme steps between
// neighbours (-32768 next to 32767).
inline std::vector<int16_t> test_image(int nx, int ny, uint32_t seed) {
  std::vector<int16_t> v(static_cast<size_t>(nx) * ny);
  uint32_t r = seed;
  for (int y = 0; y < ny; ++y) {
    for (int x = 0; x < nx; ++x) {
      r = r * 1664525u + 1013904223u;
      int32_t s = 100 + x / 3 + y / 5 + static_cast<int32_t>((r >> 16) % 7);
      if ((x + y) % 97 == 0) s = 30000 + static_cast<int32_t>(r % 2767);  // spots
      if (y == ny / 2) s = (x % 2 == 0) ? -32768 : 32767;                 // extreme steps
      if (x == nx - 1 && y % 3 == 0) s = static_cast<int32_t>(r >> 16) - 32768;  // wild column
      v[static_cast<size_t>(y) * nx + x] = static_cast<int16_t>(s);
    }
  }
  return v;
}

// A MAR345 file: 4096-byte header (sixteen integers at the start), the
// overflow table (address from 0, value), then the packed pixels.
struct Mar345Layout {
  int nx = 64;
  int ny = 48;
  int format = 1;
  int pixel_um = 150;
  std::vector<std::pair<int32_t, int32_t>> overflow;
};

inline std::vector<uint8_t> mar345_file(const Mar345Layout& s, const std::vector<uint8_t>& packed,
                                        Order o) {
  Bytes b;
  const int32_t h[16] = {1234, s.nx, static_cast<int32_t>(s.overflow.size()), s.format, 1,
                         s.nx * s.ny, s.pixel_um, s.pixel_um, 1000, 100000, 0, 1000, 0, 0, 0, 0};
  for (int32_t v : h) b.i32(v, o);
  b.pad_to(128, ' ').text("mar research\nEND OF HEADER\n").pad_to(4096, ' ');
  for (auto [a, v] : s.overflow) b.i32(a, o).i32(v, o);
  b.append(packed);
  return b.v;
}

// A MAR file: the header record of 2*NX bytes (NX, NY, two unused values,
// the overflow record count), then what the caller appends.
using MarRecords = std::vector<std::pair<int32_t, int32_t>>;  // address from 1, value

inline Bytes mar_header(int nx, int ny, int32_t count, Order o) {
  Bytes b;
  b.i32(nx, o).i32(ny, o).i32(0, o).i32(0, o).i32(count, o).pad_to(2 * static_cast<size_t>(nx));
  return b;
}

inline void add_mar_records(Bytes& b, const MarRecords& r, Order o) {
  for (auto [a, v] : r) b.i32(a, o).i32(v, o);
}

// A plain MAR image: header record, pixels, records, padded to whole records.
inline std::vector<uint8_t> plain_mar(const std::vector<uint16_t>& px, int n, const MarRecords& r,
                                      Order o, int32_t count) {
  Bytes b = mar_header(n, n, count, o);
  for (uint16_t v : px) b.u16(v, o);
  add_mar_records(b, r, o);
  const size_t record = 2 * static_cast<size_t>(n);
  b.pad_to((b.v.size() + record - 1) / record * record);
  return b.v;
}

// A STOE plate of 1200 x 1200 pixels: per row y = 1..600 twice its
// half-width (h(1201-y) = h(y)), the pixel values stoe_value(x, y).
inline constexpr int kStoeSide = 1200;
using StoeRowTable = std::array<uint16_t, 600>;

// A round plate: twice the half-width per row, odd entries included (the
// reader halves them).
inline StoeRowTable stoe_circle() {
  StoeRowTable t{};
  for (int y = 1; y <= 600; ++y) {
    const double dy = 600.5 - y;
    const int h = std::max(1, static_cast<int>(std::sqrt(600.0 * 600.0 - dy * dy)));
    t[y - 1] = static_cast<uint16_t>(2 * h + (y % 2));
  }
  return t;
}

inline int stoe_half_width(const StoeRowTable& t, int y) {
  return t[(y <= 600 ? y : 1201 - y) - 1] / 2;
}

inline uint16_t stoe_value(int x, int y) { return static_cast<uint16_t>(x * 31 + y * 57); }

// Block 1, then the pixels of rows 1200 down to 1, padded to whole blocks.
inline std::vector<uint8_t> stoe_file(Order o, const StoeRowTable& t,
                                      std::string_view version = "2.69    ", bool pad = true) {
  Bytes b;
  b.text(version).pad_to(160).u16(kStoeSide, o).pad_to(336);
  for (uint16_t v : t) b.u16(v, o);
  for (int y = kStoeSide; y >= 1; --y) {
    const int h = stoe_half_width(t, y);
    for (int x = 601 - h; x <= 600 + h; ++x) b.u16(stoe_value(x, y), o);
  }
  if (pad) b.pad_to((b.v.size() + 1535) / 1536 * 1536);
  return b.v;
}

// A HARVARD frame of 512 x 512 pixels.
inline constexpr size_t kHarvardPixels = 262144;

struct HarvardEntry {
  uint16_t value;
  int32_t address;  // from 0
};

struct HarvardFrame {
  Order order = Order::Little;
  int32_t datfrm = 8;
  int32_t ovfl = 0;  // written at byte 36 (DATFRM 10) or 48
  std::vector<HarvardEntry> entries;
  std::vector<int32_t> pixels;  // as stored: 0..255, or signed 16-bit
};

// The file ends right after the last pixel, in the middle of a block unless
// 1024 + table size is a multiple of 2048. A table too large to be real
// gives a file of the size of a frame without a table.
inline std::vector<uint8_t> harvard_file(const HarvardFrame& f) {
  Bytes b;
  const int64_t table = f.datfrm == 16 ? 0 : 24 * ((int64_t{f.ovfl} + 3) / 4);
  b.i32(f.datfrm, f.order).pad_to(36).i32(f.datfrm == 10 ? f.ovfl : 777, f.order);
  b.pad_to(48).i32(f.datfrm == 10 ? 555 : f.ovfl, f.order).pad_to(1024);
  for (const HarvardEntry& e : f.entries) b.u16(e.value, f.order).i32(e.address, f.order);
  if (table > (1 << 20)) return b.pad_to(1024 + kHarvardPixels).v;
  b.pad_to(static_cast<size_t>(1024 + table));
  for (int32_t v : f.pixels) {
    if (f.datfrm == 16) {
      b.u16(static_cast<uint16_t>(v), f.order);
    } else {
      b.u8(static_cast<uint32_t>(v));
    }
  }
  return b.v;
}

}  // namespace zirp::test
