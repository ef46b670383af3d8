// Background and strength value of every pixel of one image (strongpix).
//
// Background: a median every 4 pixels in each direction. The node at pixel
// (4i, 4j) of a segment (both inside the segment's rectangle) takes the
// median of the values that are not negative in the box of
// (2 NBX + 1) x (2 NBY + 1) pixels around it, cut at the segment's border:
// the k-th smallest of n values, k = (n + 1)/2, when n >= 7; with fewer the
// node has no median. Values are integers, so the k-th smallest is found
// by counting the values below and at or below trial values.
//
// Strength: a pixel (x, y) of a segment whose value v is not negative is
// given the background b interpolated bilinearly between its four
// surrounding nodes X0 = 4 floor(x/4), X0 + 4 and Y0 = 4 floor(y/4),
// Y0 + 4 with weights (1 - fx)(1 - fy), fx(1 - fy), (1 - fx)fy and fx fy
// (fx = x/4 - floor(x/4), fy likewise). Only nodes inside the segment that
// have a median take part, and b is divided by the sum W of their weights.
// With W < 0.01 the pixel has no strength (-3). Otherwise, with g its gain,
// the strength is rnd(min(127, 10 (v - b) / sqrt((v + b) g))) when v > b and
// (v + b) g > 0, else 0: the height above the background in tenths of the
// expected standard deviation, rounded half away from zero. Pixels outside
// every segment, and unusable ones (value below 0), have -3. Segments are
// taken in order; where they overlap, the later one decides. All arithmetic
// is single precision.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace zirp {

// No strength could be estimated for the pixel.
inline constexpr int8_t kNoStrength = -3;

// The background nodes of one image: node (i, j), 1 <= i <= NX/4,
// 1 <= j <= NY/4, belongs to pixel (4i, 4j); kNoMedian where none was
// formed.
inline constexpr float kNoMedian = -1.0f;

struct BackgroundGrid {
  int32_t GX = 0;
  int32_t GY = 0;
  std::vector<float> node;  // (j - 1) GX + (i - 1)
  float at(int32_t i, int32_t j) const {
    return node[static_cast<size_t>(j - 1) * static_cast<size_t>(GX) + static_cast<size_t>(i - 1)];
  }
};

// Working storage of strongpix, kept by the caller from image to image.
struct StrongPixelScratch {
  BackgroundGrid grid;
  std::vector<int32_t> box;        // the values of one median box
  std::vector<int32_t> copy;       // the same, for selection
  std::vector<float> column_sum;   // per node column: weighted node values of a row
  std::vector<float> column_weight;
  std::vector<float> row_sum;      // per pixel of a row: interpolated numerator
  std::vector<float> row_weight;   //   and weight sum
};

// A segment's rectangle cut to the detector (first x > last x or first y >
// last y when nothing is left).
std::array<int32_t, 4> clipped_segment(const std::array<int32_t, 4>& segment, int32_t NX,
                                       int32_t NY);

// The two halves of strongpix: the node medians into scratch.grid, then
// the strength values from them.
void background_nodes(int32_t NBX, int32_t NBY, std::span<const std::array<int32_t, 4>> SEGMENT,
                      int32_t NX, int32_t NY, std::span<const int32_t> pixels,
                      StrongPixelScratch& scratch);
void strength_values(std::span<const std::array<int32_t, 4>> SEGMENT, int32_t NX, int32_t NY,
                     std::span<const int32_t> pixels, std::span<const float> gain,
                     std::span<int8_t> strength, StrongPixelScratch& scratch);

// `pixels` is the masked image (NX x NY, x fastest, unusable pixels below
// 0), `gain` the per-pixel gain (NX x NY); `strength` (NX x NY) receives the
// strength values. The background nodes stay in scratch.grid.
void strongpix(int32_t NBX, int32_t NBY, std::span<const std::array<int32_t, 4>> SEGMENT,
               int32_t NX, int32_t NY, std::span<const int32_t> pixels,
               std::span<const float> gain, std::span<int8_t> strength,
               StrongPixelScratch& scratch);

}  // namespace zirp
