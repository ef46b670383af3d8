// Test fixtures for the packed-image, MAR345, MAR, CCP4, STOE and HARVARD
// readers: byte-by-byte file builders in either byte order and a packer of
// the "CCP4 packed image" coding written from its description, independent
// of the decoder under test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "image/image_types.hpp"

namespace zirp::testing_fixture {

enum class Order { Little, Big };

// A file image built byte by byte.
struct Bytes {
  std::vector<uint8_t> b;

  Bytes& u8(uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Bytes& u16(uint32_t v, Order o) {
    if (o == Order::Little) return u8(v).u8(v >> 8);
    return u8(v >> 8).u8(v);
  }
  Bytes& i32(int32_t s, Order o) {
    const auto v = static_cast<uint32_t>(s);
    if (o == Order::Little) return u8(v).u8(v >> 8).u8(v >> 16).u8(v >> 24);
    return u8(v >> 24).u8(v >> 16).u8(v >> 8).u8(v);
  }
  Bytes& text(std::string_view s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& append(const std::vector<uint8_t>& more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
  // Pads with `fill` up to `n` bytes in all.
  Bytes& pad_to(size_t n, uint8_t fill = 0) {
    if (b.size() < n) b.resize(n, fill);
    return *this;
  }
  void put_u16_at(size_t at, uint32_t v, Order o) {
    b[at + (o == Order::Little ? 0 : 1)] = static_cast<uint8_t>(v);
    b[at + (o == Order::Little ? 1 : 0)] = static_cast<uint8_t>(v >> 8);
  }
};

// A scratch file named after the running test and process, removed again
// when the object ends.
struct ScratchFile {
  std::string path;
  explicit ScratchFile(std::string_view name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string stem = info ? std::string(info->test_suite_name()) + "." + info->name() : "t";
    path = (std::filesystem::temp_directory_path() /
            (stem + "." + std::to_string(::getpid()) + "." + std::string(name)))
               .string();
  }
  ~ScratchFile() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  const std::string& write(const std::vector<uint8_t>& b) const {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return path;
  }
};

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
  return out.b;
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
struct Mar345Spec {
  int nx = 64;
  int ny = 48;
  int format = 1;
  int pixel_um = 150;
  std::vector<std::pair<int32_t, int32_t>> overflow;
};

inline std::vector<uint8_t> mar345_file(const Mar345Spec& s, const std::vector<uint8_t>& packed,
                                        Order o) {
  Bytes b;
  const int32_t h[16] = {1234, s.nx, static_cast<int32_t>(s.overflow.size()), s.format, 1,
                         s.nx * s.ny, s.pixel_um, s.pixel_um, 1000, 100000, 0, 1000, 0, 0, 0, 0};
  for (int32_t v : h) b.i32(v, o);
  b.pad_to(128, ' ').text("mar research\nEND OF HEADER\n").pad_to(4096, ' ');
  for (auto [a, v] : s.overflow) b.i32(a, o).i32(v, o);
  b.append(packed);
  return b.b;
}

}  // namespace zirp::testing_fixture
