// Box statistics run over the boxes of one box row four at a time, in the
// lanes of a vector, so that four boxes update their running mean and sum
// of squared deviations side by side (independent chains, one vector
// division for four) while each box still takes its pixels row by row,
// left to right:
//   m += 1; delta = d - mu; mu += delta/m; S += delta^2 (1 - 1/m),
// the ratio of a valid box being S / (mu (m - 1)).
// The smoothing reads the cut map (a work array of its own) and writes the
// caller's map, so no smoothed value is read again; it finds each median
// by a short walk from the median of the box before (smooth_box_map).
#include "lib/gain_estimate.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <vector>

#include "lib/fatal.hpp"
#include "lib/robust_stats.hpp"

namespace zirp {
namespace {

constexpr float kNoGain = -1.0f;

[[noreturn]] void gainseg_assertion() { fatal_error("ASSERT VIOLATION:: GAINSEG"); }

// Running statistics of one box.
struct BoxStats {
  int32_t m = 0;
  float mu = 0.0f;
  float s = 0.0f;

  bool valid() const { return m >= 2 && mu > 0.0f && s > 0.0f; }
  float ratio() const { return s / (mu * static_cast<float>(m - 1)); }
};

// Four boxes side by side, one in each lane: the same running statistics,
// lane by lane in the same order of operations, so every lane is what
// BoxStats::add would give. A lane whose pixel has no value is left as it
// was.
using Floats4 = float __attribute__((vector_size(16)));
using Ints4 = int32_t __attribute__((vector_size(16)));
using Doubles4 = double __attribute__((vector_size(32)));

struct BoxStats4 {
  Floats4 m{}, mu{}, s{};

  void add(Floats4 d, Ints4 use) {
    const Floats4 one = {1.0f, 1.0f, 1.0f, 1.0f};
    const Floats4 fm = m + (use ? one : Floats4{});
    const Floats4 delta = d - mu;
    const Floats4 nmu = mu + delta / fm;
    const Floats4 ns = s + delta * delta * (one - one / fm);
    mu = use ? nmu : mu;
    s = use ? ns : s;
    m = fm;
  }
};

// The pixels at `at` minus dark (or as read when `with_dark` is false),
// each formed as the exact integer difference rounded once to single
// precision; `use` marks the pixels with a value (>= 0).
template <bool with_dark>
Floats4 box_values(const int32_t* dark, const int32_t* image, const std::array<int64_t, 4>& at,
                   Ints4& use) {
  const Ints4 v = {image[at[0]], image[at[1]], image[at[2]], image[at[3]]};
  use = v >= Ints4{};
  if constexpr (!with_dark) {
    return __builtin_convertvector(v, Floats4);
  } else {
    const Ints4 k = {dark[at[0]], dark[at[1]], dark[at[2]], dark[at[3]]};
    const Doubles4 d = __builtin_convertvector(v, Doubles4) - __builtin_convertvector(k, Doubles4);
    return __builtin_convertvector(d, Floats4);
  }
}

// Statistics of the boxes of box row r, the pixels minus dark (or as read
// when `with_dark` is false), four boxes at a time: every box takes its
// pixels row by row, left to right, and the four boxes advance side by
// side. A group of fewer than four boxes repeats its last box in the
// spare lanes.
template <bool with_dark>
void measure_row(int32_t nx, const int32_t* dark, const int32_t* image, const PixelRegion& region,
                 int32_t bx, int32_t by, int32_t r, std::span<BoxStats> stats) {
  const int32_t ncol = static_cast<int32_t>(stats.size());
  const int32_t ytop = region[2] + r * by;
  for (int32_t c0 = 0; c0 < ncol; c0 += 4) {
    std::array<int64_t, 4> left{};  // 0-based index of each box's first pixel in row y = 1
    for (int32_t q = 0; q < 4; ++q)
      left[q] = region[0] - 1 + static_cast<int64_t>(std::min(c0 + q, ncol - 1)) * bx;
    BoxStats4 b;
    for (int32_t y = ytop; y < ytop + by; ++y) {
      const int64_t row = static_cast<int64_t>(nx) * (y - 1);
      for (int32_t j = 0; j < bx; ++j) {
        const std::array<int64_t, 4> at = {row + left[0] + j, row + left[1] + j,
                                           row + left[2] + j, row + left[3] + j};
        Ints4 use;
        const Floats4 d = box_values<with_dark>(dark, image, at, use);
        b.add(d, use);
      }
    }
    for (int32_t q = 0; q < 4 && c0 + q < ncol; ++q)
      stats[c0 + q] = BoxStats{static_cast<int32_t>(b.m[q]), b.mu[q], b.s[q]};
  }
}

// Median of the accepted (positive) values of `cut` within g columns and h
// rows of every box, written to `out` (-1 where there is none): the
// ((p + 1) div 2)-th smallest of the p values.
//
// For each map row the values of every box column within h rows are sorted
// once into a column list, padded with kEnd to a whole number of four-lane
// groups. The window of a box is the column lists of g columns on either
// side. Its k-th smallest value is found by walking from a guess (the
// median of the box before) through the window's values: with le and lt
// the numbers of values <= and < the guess v, v is the answer when it is
// present with lt < k <= le; otherwise the walk goes to the next larger
// value (le < k) or the next smaller one. Counts and neighbours are taken
// four values at a time; positive floats order as their bit patterns read
// as integers, so the values are handled as such. Neighbouring windows
// share most values, so the walk takes a few steps.
struct WindowColumns {
  static constexpr int32_t kEnd = std::numeric_limits<int32_t>::max();  // above every value
  const Ints4* groups;  // the column lists, `per` groups each
  size_t per;

  const Ints4* column(int32_t i) const { return groups + static_cast<size_t>(i) * per; }

  // Values <= v and < v in columns lo..hi.
  void count(int32_t lo, int32_t hi, int32_t v, int32_t& le, int32_t& lt) const {
    const Ints4 vv = {v, v, v, v};
    Ints4 nle{}, nlt{};
    for (const Ints4* c = column(lo); c != column(hi + 1); ++c) {
      nle += *c <= vv;  // -1 in each lane that holds
      nlt += *c < vv;
    }
    le = -(nle[0] + nle[1] + nle[2] + nle[3]);
    lt = -(nlt[0] + nlt[1] + nlt[2] + nlt[3]);
  }

  // The smallest value above v (kEnd when none).
  int32_t next_above(int32_t lo, int32_t hi, int32_t v) const {
    const Ints4 vv = {v, v, v, v}, end = {kEnd, kEnd, kEnd, kEnd};
    Ints4 best = end;
    for (const Ints4* c = column(lo); c != column(hi + 1); ++c) {
      const Ints4 cand = *c > vv ? *c : end;
      best = cand < best ? cand : best;
    }
    return std::min(std::min(best[0], best[1]), std::min(best[2], best[3]));
  }

  // The largest value below v (-1 when none).
  int32_t next_below(int32_t lo, int32_t hi, int32_t v) const {
    const Ints4 vv = {v, v, v, v}, none = {-1, -1, -1, -1};
    Ints4 best = none;
    for (const Ints4* c = column(lo); c != column(hi + 1); ++c) {
      const Ints4 cand = *c < vv ? *c : none;
      best = cand > best ? cand : best;
    }
    return std::max(std::max(best[0], best[1]), std::max(best[2], best[3]));
  }

  // The k-th smallest value of columns lo..hi (k >= 1, at most their
  // number of values), walking from `guess`.
  int32_t select(int32_t lo, int32_t hi, int32_t k, int32_t guess) const {
    int32_t v = guess;
    for (;;) {
      int32_t le = 0, lt = 0;
      count(lo, hi, v, le, lt);
      if (lt < k && k <= le) return v;  // le > lt: v is a value of the window
      v = le < k ? next_above(lo, hi, v) : next_below(lo, hi, v);
    }
  }
};

void smooth_box_map(std::span<const float> cut, const BoxLayout& l, int32_t g, int32_t h,
                    std::span<float> out) {
  const size_t band = static_cast<size_t>(2 * h + 1);
  const size_t per = (band + 3) / 4;  // four-lane groups per column
  std::vector<Ints4> groups(static_cast<size_t>(l.nbxb) * per);
  std::vector<int32_t> count(static_cast<size_t>(l.nbxb));
  const WindowColumns window{groups.data(), per};
  int32_t guess = 0;

  for (int32_t j = 0; j < l.nbyb; ++j) {
    const int32_t j1 = std::max(0, j - h), j2 = std::min(l.nbyb - 1, j + h);
    for (int32_t i = 0; i < l.nbxb; ++i) {
      int32_t* c = reinterpret_cast<int32_t*>(groups.data() + static_cast<size_t>(i) * per);
      int32_t p = 0;
      for (int32_t jj = j1; jj <= j2; ++jj) {
        const float v = cut[static_cast<int64_t>(jj) * l.nbxb + i];
        if (v > 0.0f) c[p++] = std::bit_cast<int32_t>(v);
      }
      std::sort(c, c + p);
      std::fill(c + p, c + 4 * per, WindowColumns::kEnd);
      count[i] = p;
    }
    // Values in the window of box i: columns i - g .. i + g.
    int32_t p = 0;
    for (int32_t i = 0; i <= std::min(l.nbxb - 1, g); ++i) p += count[i];
    for (int32_t i = 0; i < l.nbxb; ++i) {
      if (i > 0) {
        if (i - g - 1 >= 0) p -= count[i - g - 1];
        if (i + g < l.nbxb) p += count[i + g];
      }
      float& o = out[static_cast<int64_t>(j) * l.nbxb + i];
      if (p == 0) {
        o = kNoGain;
        continue;
      }
      guess = window.select(std::max(0, i - g), std::min(l.nbxb - 1, i + g), (p + 1) / 2, guess);
      o = std::bit_cast<float>(guess);
    }
  }
}

}  // namespace

BoxLayout box_layout(const PixelRegion& region, int32_t g, int32_t h) {
  const int32_t bx = 2 * g + 1, by = 2 * h + 1;
  BoxLayout l;
  l.nbxb = (region[1] - region[0]) / bx + 1;
  l.nbyb = (region[3] - region[2]) / by + 1;
  if (l.nbxb < 1 || l.nbyb < 1) return BoxLayout{};
  l.measured_columns = std::max(0, (region[1] - region[0] + 1) / bx);
  l.measured_rows = std::max(0, (region[3] - region[2] + 1) / by);
  return l;
}

BoxPassResult box_pass(int32_t nx, int32_t ny, std::span<const int32_t> dark,
                       std::span<const int32_t> image, const PixelRegion& region, int32_t g,
                       int32_t h, std::span<float> box_map, std::span<float> ratios) {
  (void)ny;
  BoxPassResult res;
  const BoxLayout l = box_layout(region, g, h);
  const int64_t nmap = l.map_size();
  std::fill(box_map.begin(), box_map.begin() + nmap, kNoGain);
  const int32_t bx = 2 * g + 1, by = 2 * h + 1;

  // 1. Ratios of the valid boxes, in row order and column order.
  std::vector<BoxStats> stats(static_cast<size_t>(l.measured_columns));
  for (int32_t r = 0; r < l.measured_rows; ++r) {
    if (dark.empty())
      measure_row<false>(nx, nullptr, image.data(), region, bx, by, r, stats);
    else
      measure_row<true>(nx, dark.data(), image.data(), region, bx, by, r, stats);
    for (int32_t c = 0; c < l.measured_columns; ++c) {
      if (!stats[c].valid()) continue;
      const float ratio = stats[c].ratio();
      box_map[static_cast<int64_t>(r) * l.nbxb + c] = ratio;
      ratios[res.nratio++] = ratio;
    }
  }

  // 2. Robust cut; the accepted boxes are those left above 0.
  const Background level = findbkg(ratios.first(static_cast<size_t>(res.nratio)));
  const float cut = level.n == 0 ? kNoGain : 6.0f * level.sigma + level.mean;
  for (int64_t i = 0; i < nmap; ++i) {
    float& v = box_map[i];
    if (v > cut) v = kNoGain;
    if (v > 0.0f) {
      ++res.ngood;
      res.sum += v;
    }
  }
  return res;
}

GainEstimate gainseg(int32_t nx, int32_t ny, std::span<const int32_t> dark,
                     std::span<const int32_t> image, const PixelRegion& region, int32_t g,
                     int32_t h, std::span<float> gainmap) {
  GainEstimate out;
  std::fill(gainmap.begin(), gainmap.end(), kNoGain);
  if (2 * g + 1 < 1 || 2 * h + 1 < 1) return out;

  const BoxLayout l = box_layout(region, g, h);
  const int64_t nmap = l.map_size();
  if (nmap > static_cast<int64_t>(gainmap.size())) gainseg_assertion();
  if (nmap == 0) return out;
  const int64_t npix = static_cast<int64_t>(nx) * ny;
  const bool inside = region[0] >= 1 && region[1] <= nx && region[2] >= 1 && region[3] <= ny;
  if (!inside || static_cast<int64_t>(image.size()) < npix ||
      (!dark.empty() && static_cast<int64_t>(dark.size()) < npix))
    gainseg_assertion();

  // Box map of the routine's own; the ratio list lives in the caller's map.
  std::vector<float> box_map(static_cast<size_t>(nmap));
  const BoxPassResult pass = box_pass(nx, ny, dark, image, region, g, h, box_map,
                                      gainmap.first(static_cast<size_t>(nmap)));
  out.ngood = pass.ngood;
  if (pass.ngood > 1)
    out.gain = pass.sum / static_cast<float>(pass.ngood);
  else if (pass.ngood == 1)
    out.gain = pass.sum;

  smooth_box_map(box_map, l, g, h, gainmap);
  return out;
}

}  // namespace zirp
