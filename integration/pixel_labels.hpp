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
// crosses a reflection's pixels in one or a few runs, so there are about a
// tenth as many runs as pixels); the runs are sorted by a stable counting
// sort on the indices packed into one key (one pass when the segment's
// index box is small, which it is for any real cell; otherwise a stable
// comparison sort), and a reflection's runs are written out as its pixels
// when a visit asks for them. Within a reflection the pixels stay in raster
// order, so the order is the same on every run and on every thread. The
// image is labelled row by row, each segment crossing the row in turn, so
// that a row is read while it is in the cache.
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

// The runs of one segment in raster order, in a buffer kept from image to
// image.
class RunList {
 public:
  void clear() { n_ = 0; }
  // Appends pixel p (pixels in raster order): it extends the last run when
  // it has p's label and ends just left of p on p's row.
  void add(const HklRecord& p) {
    if (n_ > 0) {
      LabelRun& r = runs_[n_ - 1];
      if (r[0] == p[0] && r[1] == p[1] && r[2] == p[2] && r[4] == p[4] && r[3] + r[5] == p[3]) {
        ++r[5];
        return;
      }
    }
    if (n_ == runs_.size()) make_room();
    runs_[n_++] = {p[0], p[1], p[2], p[3], p[4], 1};
  }
  std::span<const LabelRun> runs() const { return {runs_.data(), n_}; }

 private:
  void make_room();  // out of line, so that add stays small enough to inline

  LargeBuffer<LabelRun> runs_;
  size_t n_ = 0;
};

// Calls f(runs) for each reflection of `sorted` (runs in index order):
// the consecutive runs of one index triple.
template <class F>
void for_each_reflection_runs(std::span<const LabelRun> sorted, F&& f) {
  size_t i = 0;
  while (i < sorted.size()) {
    size_t j = i + 1;
    while (j < sorted.size() && sorted[j][0] == sorted[i][0] && sorted[j][1] == sorted[i][1] &&
           sorted[j][2] == sorted[i][2]) {
      ++j;
    }
    f(sorted.subspan(i, j - i));
    i = j;
  }
}

// The pixels of `runs` as records, run after run, into `buffer`.
inline std::span<const HklRecord> expand_runs(std::span<const LabelRun> runs,
                                              std::vector<HklRecord>& buffer) {
  buffer.clear();
  for (const LabelRun& r : runs) {
    for (int16_t x = 0; x < r[5]; ++x) {
      buffer.push_back({r[0], r[1], r[2], static_cast<int16_t>(r[3] + x), r[4]});
    }
  }
  return buffer;
}

// Calls f(pixels) for each reflection of `sorted` (runs in index order),
// its pixels as records in raster order, expanded into `buffer`.
template <class F>
void for_each_reflection(std::span<const LabelRun> sorted, std::vector<HklRecord>& buffer, F&& f) {
  for_each_reflection_runs(sorted,
                           [&](std::span<const LabelRun> runs) { f(expand_runs(runs, buffer)); });
}

// One reflection of the labelled pixels: its runs, and its pixels as
// records in raster order, written out the first time they are asked for
// (most reflections are dismissed on their indices or their runs alone).
class LabelledReflection {
 public:
  LabelledReflection(std::span<const LabelRun> runs, std::vector<HklRecord>& buffer)
      : runs_(runs), buffer_(buffer) {}
  int16_t h() const { return runs_[0][0]; }
  int16_t k() const { return runs_[0][1]; }
  int16_t l() const { return runs_[0][2]; }
  std::span<const LabelRun> runs() const { return runs_; }
  std::span<const HklRecord> pixels() {
    if (!expanded_) expand_runs(runs_, buffer_);
    expanded_ = true;
    return buffer_;
  }

 private:
  std::span<const LabelRun> runs_;
  std::vector<HklRecord>& buffer_;
  bool expanded_ = false;
};

class PixelLabels {
 public:
  // Forgets the previous image's labels; the next image has the segments
  // `regions`.
  void start(std::span<const PixelRegion> regions);
  // Labels the pixels of row y (its values `row`, the whole detector row)
  // within segment s (0-based), setting those that are not kept to -3.
  // Rows of a segment come in increasing y.
  void label_row(size_t s, int32_t y, const CorrectionTables& xy, const LabelGeometry& g,
                 std::span<int32_t> row);
  // Sorts each segment's runs; ends the labelling of the image.
  void sort();

  size_t segments() const { return ranges_.size(); }
  // Calls f(reflection), a LabelledReflection&, for each reflection of
  // segment s (0-based) in index order; its pixels live until f returns.
  template <class F>
  void for_each_reflection(size_t s, F&& f) {
    for_each_reflection_runs(
        std::span<const LabelRun>(sorted_.data() + ranges_[s][0], ranges_[s][1] - ranges_[s][0]),
        [&](std::span<const LabelRun> runs) {
          LabelledReflection reflection(runs, group_);
          f(reflection);
        });
  }

 private:
  std::vector<PixelRegion> regions_;
  std::vector<RunList> runs_;                  // per segment, in raster order
  LargeBuffer<LabelRun> sorted_;               // every segment's runs in index order
  std::vector<std::array<size_t, 2>> ranges_;  // per segment: first, end in sorted_
  std::vector<HklRecord> group_;               // the pixels of one reflection
  LargeBuffer<uint32_t> counts_;
  std::vector<float> row_;  // one row's positions and fractional indices
};

// The runs of `in` ordered by (h, k, l), equal indices in their order in
// `in` (stable), into `out` (same size). `counts` is working storage.
void sort_runs(std::span<const LabelRun> in, std::span<LabelRun> out,
               LargeBuffer<uint32_t>& counts);

}  // namespace zirp
