// Labels of the usable pixels of one image: each pixel of a segment with a
// value of 0 or more is labelled with the reciprocal-lattice point nearest
// to its point on the Ewald sphere, and the labels of the segment are then
// sorted so that the pixels of one reflection form one run.
//
// For pixel (x, y) at its corrected position (xc, yc) (node of the spatial
// correction tables, tenths of a pixel): L = QEDSL (xc, yc, 1) (mm), p =
// L/(lambda |L|) - S0, its indices the nearest integers of the coordinates
// of p in the reduced reciprocal basis, q = the lattice vector of those
// indices. The pixel is kept when dmax |q| > 1 and dmin |q| < 1 and no
// excluded shell (dlow, dhigh) has dlow |q| > 1 and dhigh |q| < 1; any
// other pixel, and one whose indices do not fit 16 bits, becomes -3.
// Single precision.
//
// The labelling keeps the pixels as runs of one label along a row (a row
// crosses a reflection's pixels in one or a few runs); the runs are sorted
// by a stable counting sort on the indices packed into one key (one pass
// when the segment's index box is small, which it is for any real cell;
// otherwise a stable comparison sort) and then written out pixel by pixel.
// Within a reflection the pixels stay in raster order, so the order is the
// same on every run and on every thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "image/correction_tables.hpp"
#include "integration/large_buffer.hpp"
#include "lib/gain_estimate.hpp"
#include "lib/small_linalg.hpp"
#include "lib/sorting.hpp"

namespace zirp {

// A run of consecutive kept pixels of one row with one label: h, k, l, the
// first x, y and the number of pixels.
using LabelRun = std::array<int16_t, 6>;

struct LabelGeometry {
  Mat3 qedsl{};           // the segment's pixel-to-laboratory matrix
  float lambda = 0.0f;    // wavelength, Angstrom
  Vec3 s0{};              // incident beam wave vector
  Mat3 reduced{};         // rows a', b', c' of the reduced basis
  Mat3 reduced_rbasis{};  // columns a*', b*', c*'
  float dmax = 0.0f;      // resolution range, Angstrom
  float dmin = 0.0f;
  std::span<const std::array<float, 2>> excluded;  // (dlow, dhigh) shells
};

class PixelLabels {
 public:
  // Forgets the previous image's labels; room for `pixels` records.
  void start(size_t pixels);
  // Labels and sorts the pixels of `region` of the nx-wide `image`,
  // setting the pixels that are not kept to -3, and appends them as the
  // next segment's run.
  void label_segment(const PixelRegion& region, int32_t nx, const CorrectionTables& xy,
                     const LabelGeometry& g, std::span<int32_t> image);

  size_t segments() const { return ranges_.size(); }
  // The sorted records of segment s (0-based).
  std::span<const HklRecord> segment(size_t s) const {
    return std::span<const HklRecord>(records_.data() + ranges_[s][0],
                                      ranges_[s][1] - ranges_[s][0]);
  }

 private:
  LargeBuffer<HklRecord> records_;
  std::vector<LabelRun> runs_, sorted_runs_;
  std::vector<std::array<size_t, 2>> ranges_;  // per segment: first, end
  std::vector<uint32_t> counts_;
  std::vector<float> row_;  // one row's positions and fractional indices
};

// The records of `in` ordered by (h, k, l), equal indices in their order
// in `in`, into `out` (same size). `counts` is working storage.
void sort_by_indices(std::span<const HklRecord> in, std::span<HklRecord> out,
                     std::vector<uint32_t>& counts);
// The same for runs.
void sort_runs(std::span<const LabelRun> in, std::span<LabelRun> out,
               std::vector<uint32_t>& counts);
// The pixels of the runs in order into `out` (as many records as pixels).
void expand_runs(std::span<const LabelRun> runs, std::span<HklRecord> out);

// Calls f(first, count) for each run of equal (h, k, l) in `records`.
template <class F>
void for_each_reflection(std::span<const HklRecord> records, F&& f) {
  size_t i = 0;
  while (i < records.size()) {
    size_t j = i + 1;
    while (j < records.size() && records[j][0] == records[i][0] &&
           records[j][1] == records[i][1] && records[j][2] == records[i][2]) {
      ++j;
    }
    f(i, j - i);
    i = j;
  }
}

}  // namespace zirp
