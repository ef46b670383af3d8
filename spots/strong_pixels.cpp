// Background and strength values (see strong_pixels.hpp).
//
// Node medians: the k-th smallest value of a box is found by counting, for
// a trial value, the values below and at or below it (a branch-free pass
// over the box), starting from the neighbouring node's median; in a smooth
// background the first or second trial is the median.
//
// Strength: per row, the two node rows around it are combined into one
// weighted value and weight per node column (zero for columns outside the
// segment or without a median), then each pixel interpolates between its
// two columns. With weights that are multiples of 1/16 the products are
// exact, so this equals the four-node weighted sum. The per-pixel pass has
// no branches: every value is computed and the result selected.
#include "spots/strong_pixels.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

namespace zirp {
namespace {

constexpr int32_t kFewestForMedian = 7;
// Interpolation weights (1 - fx, fx) of the four pixels of a node column.
constexpr float kLeft[4] = {1.0f, 0.75f, 0.5f, 0.25f};
constexpr float kRight[4] = {0.0f, 0.25f, 0.5f, 0.75f};
// Rank searches longer than this give way to selection.
constexpr int kMostRankPasses = 8;

// The k-th smallest (1-based) of v[0 .. n), given that it lies in
// lo..hi: a value m is it exactly when fewer than k values lie below m and
// at least k lie at or below it. The search starts at `guess` and gallops
// away from it, so a box whose median is near its neighbour's takes one
// or two passes over the values, however wide their range; a long search
// ends in selection on a copy.
int32_t kth_smallest(const int32_t* v, int32_t n, int32_t k, int32_t lo, int32_t hi, int32_t guess,
                     std::vector<int32_t>& copy) {
  int32_t m = std::clamp(guess, lo, hi);
  int64_t step = 1;
  bool up = false, down = false;  // directions taken so far
  for (int pass = 0; pass < kMostRankPasses; ++pass) {
    int32_t below = 0, at_or_below = 0;
    for (int32_t i = 0; i < n; ++i) {
      below += v[i] < m;
      at_or_below += v[i] <= m;
    }
    if (below >= k) {
      hi = m - 1;
      down = true;
    } else if (at_or_below < k) {
      lo = m + 1;
      up = true;
    } else {
      return m;
    }
    // Gallop while the search goes one way, then halve the bracket.
    const int64_t next = up && down ? (int64_t{lo} + hi) / 2 : (up ? int64_t{m} + step : int64_t{m} - step);
    step *= 2;
    m = static_cast<int32_t>(std::clamp<int64_t>(next, lo, hi));
  }
  copy.assign(v, v + n);
  std::nth_element(copy.begin(), copy.begin() + (k - 1), copy.end());
  return copy[static_cast<size_t>(k - 1)];
}

// The medians of the nodes inside one segment. A box's values are copied
// whole, unusable ones (below 0) included: they lie below every usable
// value, so the k-th smallest usable value is the (k + unusable)-th of all.
void node_medians(int32_t NBX, int32_t NBY, const std::array<int32_t, 4>& seg, int32_t NX,
                  std::span<const int32_t> pixels, StrongPixelScratch& s) {
  const auto [x1, x2, y1, y2] = seg;
  BackgroundGrid& grid = s.grid;
  for (int32_t Y = (y1 + 3) / 4 * 4; Y <= y2; Y += 4) {
    const auto ylo = static_cast<int32_t>(std::max<int64_t>(y1, int64_t{Y} - NBY));
    const auto yhi = static_cast<int32_t>(std::min<int64_t>(y2, int64_t{Y} + NBY));
    float* row_nodes = grid.node.data() + static_cast<size_t>(Y / 4 - 1) * static_cast<size_t>(grid.GX);
    const float* nodes_above = Y / 4 >= 2 ? row_nodes - grid.GX : nullptr;
    int32_t guess = -1;
    for (int32_t X = (x1 + 3) / 4 * 4; X <= x2; X += 4) {
      const auto xlo = static_cast<int32_t>(std::max<int64_t>(x1, int64_t{X} - NBX));
      const auto xhi = static_cast<int32_t>(std::min<int64_t>(x2, int64_t{X} + NBX));
      const int32_t width = xhi - xlo + 1;
      int32_t* box = s.box.data();
      int32_t n = 0;
      for (int32_t y = ylo; y <= yhi; ++y, n += width) {
        const int32_t* row = pixels.data() + static_cast<size_t>(y - 1) * static_cast<size_t>(NX) +
                             static_cast<size_t>(xlo - 1);
        for (int32_t i = 0; i < width; ++i) box[n + i] = row[i];
      }
      int32_t unusable = 0, hi = -1;
      for (int32_t i = 0; i < n; ++i) {
        unusable += box[i] < 0;
        hi = std::max(hi, box[i]);
      }
      // With fewer values the node keeps what it had (no median, or the
      // median of an earlier segment that overlaps this one).
      const int32_t usable = n - unusable;
      if (usable < kFewestForMedian) continue;
      if (guess < 0 && nodes_above != nullptr && nodes_above[X / 4 - 1] >= 0.0f) {
        guess = static_cast<int32_t>(nodes_above[X / 4 - 1]);
      }
      const int32_t k = (usable + 1) / 2 + unusable;
      const int32_t median = kth_smallest(box, n, k, 0, hi, guess < 0 ? 0 : guess, s.copy);
      row_nodes[X / 4 - 1] = static_cast<float>(median);
      guess = median;
    }
  }
}

// Strength values of pixels x1..x2 of one row: value v, gain g,
// interpolated numerator and weight sum per pixel. A pixel below 0 or
// without weight keeps its value in `out`.
void strength_of_row(const int32_t* v, const float* g, const float* sum, const float* weight,
                     int32_t n, int8_t* out) {
  for (int32_t k = 0; k < n; ++k) {
    const float value = static_cast<float>(v[k]);
    const float w = weight[k];
    const float b = sum[k] / w;
    const float d = value - b;
    const float q = (value + b) * g[k];
    const bool positive = (d > 0.0f) & (q > 0.0f);
    float t = 10.0f * d / std::sqrt(positive ? q : 1.0f);
    t = t < 127.0f ? t : 127.0f;
    t = positive ? t : 0.0f;
    // rnd(t) for 0 <= t <= 127: the exact fraction decides.
    const int32_t whole = static_cast<int32_t>(t);
    const int32_t r = whole + static_cast<int32_t>(t - static_cast<float>(whole) >= 0.5f);
    const bool usable = (v[k] >= 0) & (w >= 0.01f);
    out[k] = usable ? static_cast<int8_t>(r) : out[k];
  }
}

void strength_of_segment(const std::array<int32_t, 4>& seg, int32_t NX,
                         std::span<const int32_t> pixels, std::span<const float> gain,
                         std::span<int8_t> strength, StrongPixelScratch& s) {
  const auto [x1, x2, y1, y2] = seg;
  const BackgroundGrid& grid = s.grid;
  const int32_t i_first = (x1 + 3) / 4, i_last = x2 / 4;  // node columns inside
  float* cs = s.column_sum.data();
  float* cw = s.column_weight.data();
  const int32_t n = x2 - x1 + 1;
  for (int32_t y = y1; y <= y2; ++y) {
    const int32_t Y0 = y / 4 * 4;
    const float fy = static_cast<float>(y - Y0) * 0.25f;
    const bool top = Y0 >= y1, bottom = Y0 + 4 <= y2;
    for (int32_t i = x1 / 4; i <= x2 / 4 + 1; ++i) {
      float sum = 0.0f, weight = 0.0f;
      if (i >= i_first && i <= i_last) {
        if (top) {
          const float m = grid.at(i, Y0 / 4);
          if (m >= 0.0f) {
            sum += (1.0f - fy) * m;
            weight += 1.0f - fy;
          }
        }
        if (bottom) {
          const float m = grid.at(i, Y0 / 4 + 1);
          if (m >= 0.0f) {
            sum += fy * m;
            weight += fy;
          }
        }
      }
      cs[i] = sum;
      cw[i] = weight;
    }
    // Pixel x = 4i + r lies between node columns i and i + 1 at fx = r/4;
    // rs and rw are indexed by x.
    float* rs = s.row_sum.data();
    float* rw = s.row_weight.data();
    for (int32_t i = x1 / 4; i <= x2 / 4; ++i) {
      for (int32_t r = 0; r < 4; ++r) {
        rs[4 * i + r] = kLeft[r] * cs[i] + kRight[r] * cs[i + 1];
        rw[4 * i + r] = kLeft[r] * cw[i] + kRight[r] * cw[i + 1];
      }
    }
    const size_t first = static_cast<size_t>(y - 1) * static_cast<size_t>(NX) +
                         static_cast<size_t>(x1 - 1);
    strength_of_row(pixels.data() + first, gain.data() + first, rs + x1, rw + x1, n,
                    strength.data() + first);
  }
}

}  // namespace

std::array<int32_t, 4> clipped_segment(const std::array<int32_t, 4>& s, int32_t NX, int32_t NY) {
  return {std::max(s[0], 1), std::min(s[1], NX), std::max(s[2], 1), std::min(s[3], NY)};
}

void background_nodes(int32_t NBX, int32_t NBY, std::span<const std::array<int32_t, 4>> SEGMENT,
                      int32_t NX, int32_t NY, std::span<const int32_t> pixels,
                      StrongPixelScratch& scratch) {
  BackgroundGrid& grid = scratch.grid;
  grid.GX = NX / 4;
  grid.GY = NY / 4;
  grid.node.assign(static_cast<size_t>(grid.GX) * static_cast<size_t>(grid.GY), kNoMedian);
  // A box is cut at its segment's border, so it never holds more than the
  // detector's columns and rows.
  const auto side = [](int32_t half, int32_t n) {
    return static_cast<size_t>(std::clamp<int64_t>(2 * int64_t{half} + 1, 1, std::max(n, 1)));
  };
  const size_t box = side(NBX, NX) * side(NBY, NY);
  if (scratch.box.size() < box) scratch.box.resize(box);
  for (const auto& seg : SEGMENT) {
    const std::array<int32_t, 4> c = clipped_segment(seg, NX, NY);
    if (c[0] <= c[1] && c[2] <= c[3]) node_medians(NBX, NBY, c, NX, pixels, scratch);
  }
}

void strength_values(std::span<const std::array<int32_t, 4>> SEGMENT, int32_t NX, int32_t NY,
                     std::span<const int32_t> pixels, std::span<const float> gain,
                     std::span<int8_t> strength, StrongPixelScratch& scratch) {
  const BackgroundGrid& grid = scratch.grid;
  scratch.column_sum.resize(static_cast<size_t>(grid.GX) + 2);
  scratch.column_weight.resize(static_cast<size_t>(grid.GX) + 2);
  scratch.row_sum.resize(static_cast<size_t>(NX) + 4);
  scratch.row_weight.resize(static_cast<size_t>(NX) + 4);
  std::fill(strength.begin(), strength.end(), kNoStrength);
  for (const auto& seg : SEGMENT) {
    const std::array<int32_t, 4> c = clipped_segment(seg, NX, NY);
    if (c[0] <= c[1] && c[2] <= c[3]) strength_of_segment(c, NX, pixels, gain, strength, scratch);
  }
}

void strongpix(int32_t NBX, int32_t NBY, std::span<const std::array<int32_t, 4>> SEGMENT,
               int32_t NX, int32_t NY, std::span<const int32_t> pixels,
               std::span<const float> gain, std::span<int8_t> strength,
               StrongPixelScratch& scratch) {
  background_nodes(NBX, NBY, SEGMENT, NX, NY, pixels, scratch);
  strength_values(SEGMENT, NX, NY, pixels, gain, strength, scratch);
}

}  // namespace zirp
