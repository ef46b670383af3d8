// Box statistics run over the image rows of one box row at a time, so that
// the boxes of a row update their running mean and sum of squared
// deviations side by side (independent dependency chains) while each box
// still takes its pixels row by row, left to right:
//   m += 1; delta = d - mu; mu += delta/m; S += delta^2 (1 - 1/m),
// the ratio of a valid box being S / (mu (m - 1)). Sixteen neighbouring
// boxes of a row take one SIMD lane each: every lane performs its own box's
// single-precision operations in that order (a pixel below 0 leaves its
// lane unchanged), so the results are those of one box at a time.
// The smoothing reads the cut map (a work array of its own) and writes the
// caller's map, so no smoothed value is read again; it finds each median
// by a short walk from the median of the box before (smooth_box_map).
#include "lib/gain_estimate.hpp"

#include <algorithm>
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

  void add(float d) {
    ++m;
    const float fm = static_cast<float>(m);
    const float delta = d - mu;
    mu += delta / fm;
    s += delta * delta * (1.0f - 1.0f / fm);
  }
  bool valid() const { return m >= 2 && mu > 0.0f && s > 0.0f; }
  float ratio() const { return s / (mu * static_cast<float>(m - 1)); }
};

// Sixteen boxes side by side, one per lane: four groups of four lanes,
// each group one SSE register, so that four chains of divisions overlap.
constexpr int kGroup = 4;
constexpr int kGroups = 4;
constexpr int kLanes = kGroups * kGroup;
using Lanes = float __attribute__((vector_size(kGroup * sizeof(float))));
using LaneInts = int32_t __attribute__((vector_size(kGroup * sizeof(int32_t))));

// The running update of four boxes; a lane whose `usable` is 0 keeps its
// values.
struct LaneStats {
  Lanes m{}, mu{}, s{};

  void add(Lanes d, LaneInts usable) {
    const Lanes one = Lanes{} + 1.0f;
    const Lanes m1 = m + one;
    const Lanes delta = d - mu;
    const Lanes mu1 = mu + delta / m1;
    const Lanes s1 = s + delta * delta * (one - one / m1);
    m = keep(usable, m1, m);
    mu = keep(usable, mu1, mu);
    s = keep(usable, s1, s);
  }
  static Lanes keep(LaneInts usable, Lanes updated, Lanes old) {
    const auto u = std::bit_cast<LaneInts>(updated);
    const auto o = std::bit_cast<LaneInts>(old);
    return std::bit_cast<Lanes>((u & usable) | (o & ~usable));
  }
};

// Statistics of the boxes c0 .. c0 + 15 of box row r (see measure_row).
template <bool with_dark>
void measure_lanes(int32_t nx, const int32_t* dark, const int32_t* image, const PixelRegion& region,
                   int32_t bx, int32_t by, int32_t r, int32_t c0, std::span<BoxStats> stats) {
  LaneStats group[kGroups];  // boxes c0 + 4 g .. c0 + 4 g + 3
  const int32_t ytop = region[2] + r * by;
  const int32_t xleft = region[0] + c0 * bx;
  for (int32_t y = ytop; y < ytop + by; ++y) {
    const int64_t row = static_cast<int64_t>(nx) * (y - 1) - 1;
    for (int32_t x = xleft; x < xleft + bx; ++x) {
#pragma GCC unroll 4
      for (int g = 0; g < kGroups; ++g) {
        // Pixel x of each box of the group, gathered in registers.
        const int64_t at = row + x + static_cast<int64_t>(g) * kGroup * bx;
        const int32_t* p = image + at;
        const LaneInts v = {p[0], p[bx], p[2 * bx], p[3 * bx]};
        Lanes d;
        if constexpr (with_dark) {
          const int32_t* q = dark + at;
          d = Lanes{static_cast<float>(int64_t{p[0]} - q[0]),
                    static_cast<float>(int64_t{p[bx]} - q[bx]),
                    static_cast<float>(int64_t{p[2 * bx]} - q[2 * bx]),
                    static_cast<float>(int64_t{p[3 * bx]} - q[3 * bx])};
        } else {
          d = __builtin_convertvector(v, Lanes);
        }
        group[g].add(d, v >= 0);
      }
    }
  }
  for (int g = 0; g < kGroups; ++g) {
    for (int l = 0; l < kGroup; ++l) {
      const LaneStats& b = group[g];
      stats[c0 + g * kGroup + l] = {static_cast<int32_t>(b.m[l]), b.mu[l], b.s[l]};
    }
  }
}

// Statistics of the boxes of box row r, the pixels minus dark (or as read
// when `with_dark` is false): sixteen boxes at a time in lanes, the boxes
// left over side by side.
template <bool with_dark>
void measure_row(int32_t nx, const int32_t* dark, const int32_t* image, const PixelRegion& region,
                 int32_t bx, int32_t by, int32_t r, std::span<BoxStats> stats) {
  std::fill(stats.begin(), stats.end(), BoxStats{});
  const int32_t ncol = static_cast<int32_t>(stats.size());
  int32_t first = 0;
  for (; first + kLanes <= ncol; first += kLanes) {
    measure_lanes<with_dark>(nx, dark, image, region, bx, by, r, first, stats);
  }
  const int32_t ytop = region[2] + r * by;
  for (int32_t y = ytop; y < ytop + by; ++y) {
    const int64_t row = static_cast<int64_t>(nx) * (y - 1) - 1;
    for (int32_t c = first; c < ncol; ++c) {
      BoxStats& b = stats[c];
      const int32_t xleft = region[0] + c * bx;
      for (int32_t x = xleft; x < xleft + bx; ++x) {
        const int32_t v = image[row + x];
        if (v < 0) continue;
        int64_t d = v;
        if constexpr (with_dark) d -= dark[row + x];
        b.add(static_cast<float>(d));
      }
    }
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
  const LaneInts* groups;  // the column lists, `per` groups each
  size_t per;

  const LaneInts* column(int32_t i) const { return groups + static_cast<size_t>(i) * per; }

  // Values <= v and < v in columns lo..hi.
  void count(int32_t lo, int32_t hi, int32_t v, int32_t& le, int32_t& lt) const {
    const LaneInts vv = {v, v, v, v};
    LaneInts nle{}, nlt{};
    for (const LaneInts* c = column(lo); c != column(hi + 1); ++c) {
      nle += *c <= vv;  // -1 in each lane that holds
      nlt += *c < vv;
    }
    le = -(nle[0] + nle[1] + nle[2] + nle[3]);
    lt = -(nlt[0] + nlt[1] + nlt[2] + nlt[3]);
  }

  // The smallest value above v (kEnd when none).
  int32_t next_above(int32_t lo, int32_t hi, int32_t v) const {
    const LaneInts vv = {v, v, v, v}, end = {kEnd, kEnd, kEnd, kEnd};
    LaneInts best = end;
    for (const LaneInts* c = column(lo); c != column(hi + 1); ++c) {
      const LaneInts cand = *c > vv ? *c : end;
      best = cand < best ? cand : best;
    }
    return std::min(std::min(best[0], best[1]), std::min(best[2], best[3]));
  }

  // The largest value below v (-1 when none).
  int32_t next_below(int32_t lo, int32_t hi, int32_t v) const {
    const LaneInts vv = {v, v, v, v}, none = {-1, -1, -1, -1};
    LaneInts best = none;
    for (const LaneInts* c = column(lo); c != column(hi + 1); ++c) {
      const LaneInts cand = *c < vv ? *c : none;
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
  std::vector<LaneInts> groups(static_cast<size_t>(l.nbxb) * per);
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
