// Spot-pixel marking (markspot) of one image for the initial background
// table: a pixel lies above background when the variance-to-mean ratio of
// the dark-subtracted values around it exceeds its gain by more than the
// factor T = 1 + 2c / sqrt(w h), with windows of w = 2 NBX + 1 columns by
// h = 2 NBY + 1 rows (c standard deviations; INIT passes 3).
//
// The window statistics of pixel q = (x - NBX, y - NBY) come from the
// window whose bottom-right pixel is (x, y), cut at the top and left image
// borders (so q lies off its centre there); over its pixels with value
// >= 0: m, S1 = sum(value - dark), S2 = sum((value - dark)^2). A pixel that
// is valid, with S1 > 0 and m > 2, is marked when
// GAINTAB(q) T < V / mu, mu = S1 / m, V = (S2 / m - mu^2) m / (m - 1).
// The last NBX columns and NBY rows are never tested. The window sums are
// running sums in double precision (init_window_sums.hpp), exact while S2
// stays below 2^53; the test is evaluated as
// GAINTAB(q) T (m - 1) S1 < m S2 - S1^2, the same inequality without its
// divisions.
//
// Arrays are NX x NY, x fastest; pixel (x, y), 1-based, is element
// p = x + NX (y - 1) and index p - 1.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "calibration/init_window_sums.hpp"

namespace zirp {

struct SpotMarks {
  int32_t MBKG = 0;   // pixels left as background (label 0)
  int32_t MSPOT = 0;  // pixels marked above background
};

// markspot row by row, so that a caller can prepare each row just before it
// is fed and use each row as soon as its labels are final: feed rows
// 1..NY in order with add_row(); after row y the labels of row y - NBY are
// final, after row NY every label is. LABELS holds NX x NY labels, or a
// ring of fewer rows (at least NBY + 1) that keeps row y at row
// (y - 1) mod rows, for a caller who takes each row's labels as soon as
// they are final: with NBY + 1 rows, those of row y - NBY stay until row
// y + 1 is fed.
class SpotMarker {
 public:
  SpotMarker(std::span<const float> GAINTAB, float c, int32_t NBX, int32_t NBY, int32_t NX,
             int32_t NY, std::span<const int32_t> dark, std::span<const int32_t> image,
             std::span<int32_t> LABELS);

  // False when a window does not fit the image (or w, h < 1): then no row
  // may be fed and nothing is marked.
  bool fits() const { return fits_; }
  void add_row(int32_t y);
  // The counts once every row is fed.
  SpotMarks marks() const;
  // The labels of row y (NX values), final once row y + NBY is fed.
  const int32_t* labels(int32_t y) const { return label_row(y); }

 private:
  int32_t* label_row(int32_t y) const {
    return labels_.data() + static_cast<size_t>((y - 1) % label_rows_) * static_cast<size_t>(nx_);
  }

  std::span<const float> gain_;
  std::span<const int32_t> dark_, image_;
  std::span<int32_t> labels_;
  int32_t nbx_, nby_, nx_;
  int32_t label_rows_ = 1;  // rows of the label ring
  float T_ = 0.0f;
  bool fits_ = false;
  int64_t valid_ = 0;  // labels that are not -3
  int32_t mspot_ = 0;
  std::optional<WindowSums<3>> sums_;  // m, S1, S2: exact while S2 stays below 2^53
};

// LABELS := -3 where the image value is -3, the pixel's own element number
// p where it is marked, else 0. Nothing is done (and zeros are returned)
// when a window does not fit the image (NX < w or NY < h) or w, h < 1.
SpotMarks markspot(std::span<const float> GAINTAB, float c, int32_t NBX, int32_t NBY, int32_t NX,
                   int32_t NY, std::span<const int32_t> dark, std::span<const int32_t> image,
                   std::span<int32_t> LABELS);

}  // namespace zirp
