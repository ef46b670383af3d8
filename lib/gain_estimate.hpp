// Detector gain of one rectangular region (a detector segment) from one
// image: the ratio of the sample variance to the mean of the dark-subtracted
// pixel values (pixel-value units per photon), measured in boxes of
// (2G+1) x (2H+1) pixels. Boxes that hold signal are removed by a robust cut
// (robust mean + 6 robust standard deviations of the box ratios); the
// accepted boxes give the mean gain, and the box map is smoothed by a
// running median over (2G+1) x (2H+1) boxes.
//
// The box pass (box statistics and cut) is callable on its own so that the
// image acceptance test counts its good boxes with the same code, without a
// dark-current table and without the smoothed map.
//
// Pixel arrays: nx values per row, x fastest, pixel (x, y) 1-based at
// x - 1 + nx (y - 1). A negative pixel value marks a pixel without a value
// and is skipped. A region is {first x, last x, first y, last y}, 1-based
// and inclusive. Box maps hold NBXB x NBYB values, box column fastest;
// -1 means no gain. Single precision, as the running (Welford) statistics
// of each box. Re-entrant: only arguments and local storage.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace zirp {

using PixelRegion = std::array<int32_t, 4>;  // first x, last x, first y, last y

// Boxes of a region: the map has NBXB = (x2 - x1) div (2G+1) + 1 columns and
// NBYB = (y2 - y1) div (2H+1) + 1 rows; only the boxes lying wholly inside
// the region are measured, (x2 - x1 + 1) div (2G+1) columns by
// (y2 - y1 + 1) div (2H+1) rows, box (c, r) (0-based) centred on
// x1 + G + c (2G+1), y1 + H + r (2H+1). A region whose map would be empty
// gives zeros.
struct BoxLayout {
  int32_t nbxb = 0;  // box columns of the map
  int32_t nbyb = 0;  // box rows of the map
  int32_t measured_columns = 0;
  int32_t measured_rows = 0;
  int64_t map_size() const { return static_cast<int64_t>(nbxb) * nbyb; }
};
// Requires 2G+1 >= 1 and 2H+1 >= 1.
BoxLayout box_layout(const PixelRegion& region, int32_t g, int32_t h);

struct BoxPassResult {
  int32_t nratio = 0;  // valid boxes (ratios listed)
  int32_t ngood = 0;   // boxes accepted by the cut
  float sum = 0.0f;    // sum of the accepted ratios, in map order
};

// The box pass: box_map (at least layout.map_size() values) is set to -1,
// then every measured box with at least two usable pixels, a positive mean
// and a positive sum of squared deviations gets its ratio in box_map and
// appended to `ratios` (at least layout.map_size() values; reordered by the
// cut). `dark` is subtracted pixel by pixel when not empty. The cut sets
// every box_map value above the robust mean + 6 robust standard deviations
// of the ratios to -1 (every value when fewer than two boxes are valid).
// The region must lie inside the nx x ny image; image (and dark) hold at
// least nx ny values.
BoxPassResult box_pass(int32_t nx, int32_t ny, std::span<const int32_t> dark,
                       std::span<const int32_t> image, const PixelRegion& region, int32_t g,
                       int32_t h, std::span<float> box_map, std::span<float> ratios);

struct GainEstimate {
  float gain = 0.0f;  // mean gain of the accepted boxes; 0 when there is none
  int32_t ngood = 0;  // accepted boxes
};

// gainseg: the gain of `region` of `image` minus `dark`. gainmap.size() is
// the capacity NGAIN; it must hold the layout's map, otherwise the process
// stops with " !!! ERROR !!! ASSERT VIOLATION:: GAINSEG". On return its
// first NBXB NBYB values are the cut box map smoothed by the median of the
// accepted boxes within G columns and H rows (-1 where there is none), the
// rest -1. Nothing is measured when 2G+1 < 1 or 2H+1 < 1. A region that
// does not lie inside the image stops the process with the same line.
GainEstimate gainseg(int32_t nx, int32_t ny, std::span<const int32_t> dark,
                     std::span<const int32_t> image, const PixelRegion& region, int32_t g,
                     int32_t h, std::span<float> gainmap);

}  // namespace zirp
