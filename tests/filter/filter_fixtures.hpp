// Test helpers of the FILTER tests: a bright spot planted in an image made
// by the test (support/test_image.hpp), and a FILTER job input over such
// images with a mask built by the test.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "filter/filter.hpp"
#include "support/test_image.hpp"
#include "support/whole_files.hpp"

namespace zirp::test {

// A bright spot of 3 x 3 pixels centred on (x, y).
inline void plant_spot(Image& m, int32_t x, int32_t y, int32_t height) {
  for (int32_t dy = -1; dy <= 1; ++dy)
    for (int32_t dx = -1; dx <= 1; ++dx)
      m.at(x + dx, y + dy) += dx == 0 && dy == 0 ? height : height / 4;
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

}  // namespace zirp::test
