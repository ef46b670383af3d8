// Test helper: an image of counts made by a test (constant, or a flat
// Poisson background of a chosen mean), addressed by 1-based pixel, and
// written as a CBF file by the project's writer.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "image/cbf_writer.hpp"

namespace zirp::test {

struct Image {
  int32_t nx = 0;
  int32_t ny = 0;
  std::vector<int32_t> pixels;  // x fastest
  Image() = default;
  Image(int32_t w, int32_t h, int32_t value)
      : nx(w), ny(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h), value) {}
  int32_t& at(int32_t x, int32_t y) {  // 1-based
    return pixels[static_cast<size_t>(y - 1) * static_cast<size_t>(nx) +
                  static_cast<size_t>(x - 1)];
  }
};

// Flat Poisson background of mean `mean`.
inline Image poisson_image(int32_t nx, int32_t ny, double mean, uint32_t seed) {
  Image m(nx, ny, 0);
  std::mt19937 rng(seed);
  std::poisson_distribution<int32_t> counts(mean);
  for (int32_t& v : m.pixels) v = counts(rng);
  return m;
}

inline bool write_image(const std::string& path, const Image& m) {
  return fcb_write(0, path, {}, m.pixels, m.nx, m.ny) == kCbfWritten;
}

}  // namespace zirp::test
