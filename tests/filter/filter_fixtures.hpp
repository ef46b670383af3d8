// Test helpers of the FILTER tests: images made by the test (Poisson
// background of a chosen mean, a planted bright spot, constant images),
// written as CBF files with the project's writer, and a FILTER job input
// over them with a mask built by the test.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "filter/filter.hpp"
#include "image/cbf_writer.hpp"

namespace zirp::filter_testing {

struct Image {
  int32_t nx = 0;
  int32_t ny = 0;
  std::vector<int32_t> pixels;
  int32_t& at(int32_t x, int32_t y) {  // 1-based
    return pixels[static_cast<size_t>(y - 1) * static_cast<size_t>(nx) +
                  static_cast<size_t>(x - 1)];
  }
};

inline Image constant_image(int32_t nx, int32_t ny, int32_t value) {
  return {nx, ny, std::vector<int32_t>(static_cast<size_t>(nx) * static_cast<size_t>(ny), value)};
}

// Flat Poisson background of mean `mean`.
inline Image poisson_image(int32_t nx, int32_t ny, double mean, uint32_t seed) {
  Image m = constant_image(nx, ny, 0);
  std::mt19937 rng(seed);
  std::poisson_distribution<int32_t> counts(mean);
  for (int32_t& v : m.pixels) v = counts(rng);
  return m;
}

// A bright spot of 3 x 3 pixels centred on (x, y).
inline void plant_spot(Image& m, int32_t x, int32_t y, int32_t height) {
  for (int32_t dy = -1; dy <= 1; ++dy)
    for (int32_t dx = -1; dx <= 1; ++dx)
      m.at(x + dx, y + dy) += dx == 0 && dy == 0 ? height : height / 4;
}

// The whole text of a file ("" when it cannot be read).
inline std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool write_image(const std::string& path, const Image& m) {
  return fcb_write(0, path, {}, m.pixels, m.nx, m.ny) == kCbfWritten;
}

// A FILTER job input over an nx x ny detector with one segment covering it,
// every pixel trusted, boxes of 7 x 7 pixels, images named by the list
// file LIST in the working directory.
struct FilterSetup {
  std::vector<int8_t> mask;
  std::vector<std::array<int32_t, 4>> segments;
  std::string format = "CBF       ";
  std::string directory = "./";
  std::string list = "LIST";
  FilterInput in;

  FilterSetup(int32_t nx, int32_t ny, int32_t NIMG, int32_t NAMLEN)
      : mask(static_cast<size_t>(nx) * static_cast<size_t>(ny), -1), segments{{1, nx, 1, ny}} {
    in.NX = nx;
    in.NY = ny;
    in.NBX = 3;
    in.NBY = 3;
    in.NSEG = 1;
    in.MINIMUM_VALID_PIXEL_VALUE = 0;
    in.minimum_good_pixels = 10;
    in.SECONDS = 0;
    in.images.NAMLEN = NAMLEN;
    in.images.NIMG = NIMG;
    in.NTHREADS = 1;
    in.NJOBS = 1;
  }
  // The input with its views set to this object's arrays and texts.
  FilterInput input() const {
    FilterInput f = in;
    f.NSEG = static_cast<int32_t>(segments.size());
    f.SEGMENT = segments;
    f.I1BKG = mask;
    f.images.IMGFORMAT = format;
    f.images.IMAGE_DIRECTORY = directory;
    f.images.IMAGE_LIST = list;
    return f;
  }
};

}  // namespace zirp::filter_testing
