// Centroid, summed strength and directional spread of one spot (spotvar).
//
// The pixels of a spot are weighted by their strength values (tenths of a
// standard deviation above the background). Each pixel's position is
// spatially corrected by the entries of its correction-table node (tenths
// of a pixel, no interpolation): xc = x + X/10, yc = y + Y/10. The centroid
// is the weighted mean of (xc, yc) in pixels. The direction of a pixel is
// u = d/|d| with d = Q (xc, yc, 1), Q the pixel-to-laboratory matrix of the
// spot's segment (mm); s is the unit weighted mean direction. The two
// spreads are weighted variances of u - s along e1 = unit(s x b), across
// the incident beam b, and e2 = s x e1 (squared units of a unit vector,
// about radians squared). All sums are single precision.
//
// A spot whose weights sum to 0 or less, or whose mean direction vanishes,
// has the centroid (-1, -1), which no detector holds. When s is parallel to
// b (or b is 0), e1 is undefined and both spreads are 0.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "image/correction_tables.hpp"

namespace zirp {

struct SpotCentroid {
  float x = 0.0f;         // corrected centroid, pixels
  float y = 0.0f;
  float strength = 0.0f;  // summed strength of the pixels used
  float spread1 = 0.0f;
  float spread2 = 0.0f;
};

// Working storage of spotvar, kept by the caller between calls.
struct SpotCentroidScratch {
  std::vector<float> weight;
  std::vector<std::array<float, 3>> direction;
};

// `pixels` holds the spot's pixels as 0-based linear indices
// (x - 1) + (y - 1) NX; `strength` is the image's strength array; Q is the
// segment's matrix, column by column; `beam` the incident beam direction.
SpotCentroid spotvar(int32_t NX, const CorrectionTables& tables, std::span<const int32_t> pixels,
                     std::span<const int8_t> strength, const std::array<float, 3>& beam,
                     const std::array<float, 9>& Q, SpotCentroidScratch& scratch);

}  // namespace zirp
