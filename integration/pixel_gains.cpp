// Pixel gains from the segments' box maps (see pixel_gains.hpp).
#include "integration/pixel_gains.hpp"

#include <algorithm>

#include "image/image_types.hpp"

namespace zirp {

// Holds the box maps of all segments end to end in one array and answers gain queries from it.
// set_up has to run first, because it gives each segment its offset and box-column count; the
// caller then fills the maps through map and marks segments as estimated. at searches from the
// last segment back and stops at the first positive box, while row paints from first to last so
// that later segments overwrite earlier ones, and both give a pixel the same gain.
void PixelGains::set_up(std::span<const PixelRegion> regions, int32_t nx, int32_t nbx,
                        int32_t nby) {
  nx_ = nx;
  wx_ = 2 * nbx + 1;
  wy_ = 2 * nby + 1;
  segments_.resize(regions.size());
  size_t total = 0;
  for (size_t s = 0; s < regions.size(); ++s) {
    const BoxLayout l = box_layout(regions[s], nbx, nby);
    segments_[s] = {regions[s], l.nbxb, total,
                    static_cast<size_t>(std::max<int64_t>(l.map_size(), 1)), false};
    total += segments_[s].size;
  }
  // Values from an earlier set_up may remain here; the cleared estimated flags keep them from
  // being read.
  maps_.resize(total);
}

std::span<float> PixelGains::map(size_t s) {
  return {maps_.data() + segments_[s].first, segments_[s].size};
}

float PixelGains::at(int32_t x, int32_t y, int32_t value) const {
  if (value == kNoPixel) return -1.0f;
  for (size_t s = segments_.size(); s-- > 0;) {
    const Segment& g = segments_[s];
    const PixelRegion& r = g.region;
    if (!g.estimated || x < r[0] || x > r[1] || y < r[2] || y > r[3]) continue;
    const float v = maps_[g.first + static_cast<size_t>((y - r[2]) / wy_) * g.nbxb +
                          static_cast<size_t>((x - r[0]) / wx_)];
    if (v > 0.0f) return v;
  }
  return -1.0f;
}

void PixelGains::row(int32_t y, std::span<const int32_t> pixels, std::span<float> gains) const {
  std::fill(gains.begin(), gains.begin() + nx_, -1.0f);
  for (const Segment& g : segments_) {
    const PixelRegion& r = g.region;
    if (!g.estimated || y < r[2] || y > r[3]) continue;
    const float* boxes = maps_.data() + g.first + static_cast<size_t>((y - r[2]) / wy_) * g.nbxb;
    for (int32_t b = 0; b < g.nbxb; ++b) {
      const float v = boxes[b];
      if (!(v > 0.0f)) continue;
      // With r[0] = 1, r[1] = 10 and wx_ = 7, box 1 starts at 8 and is cut from 14 to 10.
      const int32_t x1 = r[0] + b * wx_, x2 = std::min(x1 + wx_ - 1, r[1]);
      for (int32_t x = x1; x <= x2; ++x) {
        if (pixels[static_cast<size_t>(x - 1)] != kNoPixel) gains[static_cast<size_t>(x - 1)] = v;
      }
    }
  }
}

}  // namespace zirp
