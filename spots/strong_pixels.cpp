// Background and strength values (see strong_pixels.hpp).
//
// Node medians: the usable values of a box are gathered without branches;
// when they span fewer than kCountedRange integers they are counted and
// the k-th smallest is found by walking the counts, otherwise by in-place
// selection. Both give the same k-th smallest value.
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
constexpr int64_t kCountedRange = 512;

int32_t kth_smallest(std::span<int32_t> v, int32_t lo, int32_t hi, int64_t k,
                     std::vector<uint32_t>& counts) {
  const int64_t range = int64_t{hi} - int64_t{lo};
  if (range < kCountedRange) {
    std::fill_n(counts.begin(), range + 1, 0u);
    for (const int32_t x : v) ++counts[static_cast<size_t>(x - lo)];
    int64_t seen = 0;
    for (int64_t r = 0;; ++r) {
      seen += counts[static_cast<size_t>(r)];
      if (seen >= k) return static_cast<int32_t>(lo + r);
    }
  }
  std::nth_element(v.begin(), v.begin() + (k - 1), v.end());
  return v[static_cast<size_t>(k - 1)];
}

// The medians of the nodes inside one segment.
void node_medians(int32_t NBX, int32_t NBY, const std::array<int32_t, 4>& seg, int32_t NX,
                  std::span<const int32_t> pixels, StrongPixelScratch& s) {
  const auto [x1, x2, y1, y2] = seg;
  BackgroundGrid& grid = s.grid;
  for (int32_t Y = (y1 + 3) / 4 * 4; Y <= y2; Y += 4) {
    const int32_t ylo = std::max(y1, Y - NBY), yhi = std::min(y2, Y + NBY);
    for (int32_t X = (x1 + 3) / 4 * 4; X <= x2; X += 4) {
      const int32_t xlo = std::max(x1, X - NBX), xhi = std::min(x2, X + NBX);
      int32_t* box = s.box.data();
      size_t n = 0;
      for (int32_t y = ylo; y <= yhi; ++y) {
        const int32_t* row = pixels.data() + static_cast<size_t>(y - 1) * static_cast<size_t>(NX) - 1;
        for (int32_t x = xlo; x <= xhi; ++x) {
          const int32_t v = row[x];
          box[n] = v;
          n += static_cast<size_t>(v >= 0);
        }
      }
      // With fewer values the node keeps what it had (no median, or the
      // median of an earlier segment that overlaps this one).
      if (n < static_cast<size_t>(kFewestForMedian)) continue;
      int32_t lo = INT32_MAX, hi = 0;
      for (size_t k = 0; k < n; ++k) {
        lo = std::min(lo, box[k]);
        hi = std::max(hi, box[k]);
      }
      const int64_t k = (static_cast<int64_t>(n) + 1) / 2;
      grid.node[static_cast<size_t>(Y / 4 - 1) * static_cast<size_t>(grid.GX) +
                static_cast<size_t>(X / 4 - 1)] =
          static_cast<float>(kth_smallest(std::span(box, n), lo, hi, k, s.counts));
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
    const float b = sum[k] / weight[k];
    const float d = value - b;
    const float q = (value + b) * g[k];
    const bool positive = d > 0.0f && q > 0.0f;
    const float t = positive ? std::min(127.0f, 10.0f * d / std::sqrt(positive ? q : 1.0f)) : 0.0f;
    // rnd(t) for 0 <= t <= 127: the exact fraction decides.
    const int32_t whole = static_cast<int32_t>(t);
    const int32_t r = whole + static_cast<int32_t>(t - static_cast<float>(whole) >= 0.5f);
    const bool usable = v[k] >= 0 && weight[k] >= 0.01f;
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
    float* rs = s.row_sum.data();
    float* rw = s.row_weight.data();
    for (int32_t x = x1; x <= x2; ++x) {
      const int32_t i = x / 4;
      const float fx = static_cast<float>(x - 4 * i) * 0.25f;
      rs[x - x1] = (1.0f - fx) * cs[i] + fx * cs[i + 1];
      rw[x - x1] = (1.0f - fx) * cw[i] + fx * cw[i + 1];
    }
    const size_t first = static_cast<size_t>(y - 1) * static_cast<size_t>(NX) +
                         static_cast<size_t>(x1 - 1);
    strength_of_row(pixels.data() + first, gain.data() + first, rs, rw, n,
                    strength.data() + first);
  }
}

}  // namespace

void strongpix(int32_t NBX, int32_t NBY, std::span<const std::array<int32_t, 4>> SEGMENT,
               int32_t NX, int32_t NY, std::span<const int32_t> pixels,
               std::span<const float> gain, std::span<int8_t> strength,
               StrongPixelScratch& scratch) {
  BackgroundGrid& grid = scratch.grid;
  grid.GX = NX / 4;
  grid.GY = NY / 4;
  grid.node.assign(static_cast<size_t>(grid.GX) * static_cast<size_t>(grid.GY), kNoMedian);
  const size_t box = static_cast<size_t>(2 * std::max(NBX, 0) + 1) *
                     static_cast<size_t>(2 * std::max(NBY, 0) + 1);
  if (scratch.box.size() < box) scratch.box.resize(box);
  scratch.counts.resize(kCountedRange);
  scratch.column_sum.resize(static_cast<size_t>(grid.GX) + 2);
  scratch.column_weight.resize(static_cast<size_t>(grid.GX) + 2);
  scratch.row_sum.resize(static_cast<size_t>(NX));
  scratch.row_weight.resize(static_cast<size_t>(NX));

  // Segments clipped to the detector; an empty one does nothing.
  std::vector<std::array<int32_t, 4>> segs;
  for (const auto& s : SEGMENT) {
    const std::array<int32_t, 4> c{std::max(s[0], 1), std::min(s[1], NX), std::max(s[2], 1),
                                   std::min(s[3], NY)};
    if (c[0] <= c[1] && c[2] <= c[3]) segs.push_back(c);
  }
  for (const auto& s : segs) node_medians(NBX, NBY, s, NX, pixels, scratch);
  std::fill(strength.begin(), strength.end(), kNoStrength);
  for (const auto& s : segs) strength_of_segment(s, NX, pixels, gain, strength, scratch);
}

}  // namespace zirp
