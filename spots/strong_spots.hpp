// Strong pixels, their groups and the spots of one image (strongspot).
//
// A pixel is strong when its strength value is at least
// S = rnd(10 STRONG_PIXEL) (STRONG_PIXEL > 0; -3 is never strong). Groups
// are the 4-connected sets of strong pixels inside a segment's rectangle,
// found segment by segment in order: every pixel starts with its own
// linear index as label, and each segment gives all pixels of each of its
// groups the smallest label they carry; where segments do not overlap the
// label of a group is its first pixel in row order (its root). Groups are
// found by union-find over the strong pixels only, row by row.
//
// Then: a group (a root still labelled with itself) with fewer than
// MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT pixels is dropped; when more than
// MAXIMUM_NUMBER_OF_SPOTS groups remain, T is the (G - MAXIMUM)-th smallest
// of their summed strengths and every group whose sum is at most T goes (so
// ties can drop more). NSTRONG counts the pixels still labelled. Spots, in
// segment order: the labelled pixels inside the segment's rectangle in
// runs of equal label, ascending; a run too small is skipped, and once
// MAXIMUM_NUMBER_OF_SPOTS spots are stored every further one; the centroid
// of a run (spot_centroid.hpp) is stored only when 0 < x < NX and
// 0 < y < NY.
//
// Working storage grows with the number of strong pixels; nothing of the
// image's size is cleared per image.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "image/correction_tables.hpp"
#include "spots/spot_centroid.hpp"

namespace zirp {

struct FoundSpot {
  int32_t segment = 0;  // 1-based
  SpotCentroid centroid;
};

struct StrongSpotParameters {
  float STRONG_PIXEL = 0.0f;
  int32_t MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT = 0;
  int32_t MAXIMUM_NUMBER_OF_SPOTS = 0;
  std::array<float, 3> INCIDENT_BEAM_DIRECTION{};
};

struct StrongSpotResult {
  int32_t NSTRONG = 0;
  std::vector<FoundSpot> spots;  // in the order found, segment by segment
};

// A label that names no group.
inline constexpr int32_t kNoGroup = -1;

// Working storage kept by the caller from image to image.
struct StrongSpotScratch {
  std::vector<int32_t> strong;     // 0-based linear indices of the strong pixels, ascending
  std::vector<int32_t> row_start;  // row y (1-based) holds strong[row_start[y-1] .. row_start[y])
  std::vector<int32_t> label;      // per strong pixel: position of its group's label pixel
  std::vector<int32_t> parent;
  std::vector<int32_t> lowest;
  std::vector<int32_t> count;
  std::vector<int32_t> sum;
  std::vector<int32_t> kept_sums;
  std::vector<std::array<int32_t, 2>> rows;      // per row of a segment: strong[first, end)
  std::vector<std::pair<int32_t, int32_t>> order;  // (label, position)
  std::vector<int32_t> group;
  SpotCentroidScratch centroid;
};

// The strong threshold S of STRONG_PIXEL.
int32_t strong_threshold(float STRONG_PIXEL);

// Finds the strong pixels and labels their groups: afterwards scratch.strong
// lists them and scratch.label[k] is the position in that list of the pixel
// whose linear index is pixel k's label.
void label_strong_pixels(std::span<const std::array<int32_t, 4>> SEGMENT, int32_t NX, int32_t NY,
                         int32_t threshold, std::span<const int8_t> strength,
                         StrongSpotScratch& scratch);

// The whole of strongspot: groups, filters and spots. QEDSL holds one
// matrix per segment.
void strongspot(std::span<const std::array<int32_t, 4>> SEGMENT, int32_t NX, int32_t NY,
                const CorrectionTables& tables, std::span<const std::array<float, 9>> QEDSL,
                const StrongSpotParameters& par, std::span<const int8_t> strength,
                StrongSpotScratch& scratch, StrongSpotResult& result);

}  // namespace zirp
