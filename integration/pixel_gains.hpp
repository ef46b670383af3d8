// The gain of every pixel of an image (pixel-value units per photon), held
// as the smoothed box maps gainseg gives for each segment instead of one
// value per pixel: a pixel takes the positive value of its box in the last
// segment (in segment order) that covers it and has a gain estimate, and
// -1 when there is none or the pixel has no value (-3). Boxes are
// (2 NBX + 1) x (2 NBY + 1) pixels from the segment's first pixel, the
// last column and row of boxes cut at the segment's edge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lib/gain_estimate.hpp"

namespace zirp {

class PixelGains {
 public:
  // The segments `regions` of an nx wide detector and boxes of
  // (2 nbx + 1) x (2 nby + 1) pixels; every segment without an estimate.
  void set_up(std::span<const PixelRegion> regions, int32_t nx, int32_t nbx, int32_t nby);

  // The box map of segment s (0-based) for gainseg to fill.
  std::span<float> map(size_t s);
  // Whether segment s has a gain estimate (its map counts).
  void set_estimated(size_t s, bool estimated) { segments_[s].estimated = estimated; }

  // The gain of pixel (x, y) whose value is `value`.
  float at(int32_t x, int32_t y, int32_t value) const;
  // The gains of row y, its pixel values `pixels` (nx values each).
  void row(int32_t y, std::span<const int32_t> pixels, std::span<float> gains) const;

 private:
  struct Segment {
    PixelRegion region{};
    int32_t nbxb = 0;  // box columns of its map
    size_t first = 0;  // its map's first value in maps_
    size_t size = 0;   // its map's values
    bool estimated = false;
  };
  std::vector<Segment> segments_;
  std::vector<float> maps_;
  int32_t nx_ = 0, wx_ = 1, wy_ = 1;
};

}  // namespace zirp
