// Difference-vector clusters (see difference_vectors.hpp).
//
// Grid cell (ix, iy, iz), each -511..511, has the key
//   ix + 1023 iy + 1023^2 iz + 535,299,584   (1 .. 1023^3).
// Inside this file a cell is also held by its 0-based coordinates
// x = ix + 511, y, z in 0..1022.
//
// Steps: (1) histogram of the pair differences in an open-addressing table
// (a power of two, linear probing, at most half full), the keys of each row
// of pairs gathered and their slots fetched ahead before they are recorded
// in pair order; (2) to (5) neighbourhood sums and peaks of the stored
// cells (density_peaks); (6) first list; (7) refinement over all ordered
// pairs, a box around the claimed cells sparing most table searches;
// (8) to (10) centroids, sorting and separation as listed in difvec.
#include "indexing/difference_vectors.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "indexing/density_peaks.hpp"
#include "indexing/index_rounding.hpp"
#include "lib/fatal.hpp"
#include "lib/sorting.hpp"

namespace zirp {

struct DifvecWork::Scratch {
  struct Slot {
    int32_t key = 0;  // 0: free
    int32_t value = 0;
  };
  // Open-addressing table, all free between calls.
  std::vector<Slot> table;
  std::vector<int32_t> touched;  // occupied slots of the current table
  std::vector<int32_t> row_keys;  // the histogram's keys of one row of pairs
  // The stored cells (table order) with their counts, and the peaks.
  std::vector<int32_t> key, count;
  DensityPeakWork density;
  std::vector<DensityPeak> peaks;
};

DifvecWork::DifvecWork(int32_t n)
    : limit_(n >= 2 ? (n - 2) / 2 : 0), scratch_(std::make_unique<Scratch>()) {}

DifvecWork::~DifvecWork() = default;

namespace {

using Slot = DifvecWork::Scratch::Slot;

constexpr int kHalf = 511;
constexpr int kLast = 1022;  // last 0-based coordinate
constexpr int32_t kLine = 1023;
constexpr int32_t kPlane = 1046529;
constexpr int32_t kCentreKey = 535299584;
constexpr int kMaxPeaks = 512;
constexpr int32_t kReserve = 100;  // free places a cluster needs in the refinement

[[noreturn]] void assertion(int k) {
  fatal_error("ASSERT VIOLATION #" + std::to_string(k) + " IN \"DIFVEC\"");
}

int32_t cell_key(int ix, int iy, int iz) { return ix + kLine * iy + kPlane * iz + kCentreKey; }

// Largest w with w^2 <= v (v >= 0).
int32_t isqrt(int64_t v) {
  int64_t w = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
  while (w * w > v) --w;
  while ((w + 1) * (w + 1) <= v) ++w;
  return static_cast<int32_t>(w);
}

// Open-addressing table over the first slots of `slots`, as many as the
// least power of two above twice the capacity, multiplicative hashing and
// linear probing. At most half full, every search ends at a free slot.
class CellTable {
 public:
  CellTable(std::vector<Slot>& slots, std::vector<int32_t>& touched, int64_t capacity)
      : touched_(touched) {
    const int64_t least = 2 * std::max<int64_t>(capacity, 1) + 1;
    bits_ = static_cast<int>(std::bit_width(static_cast<uint64_t>(least - 1)));
    size_ = int64_t{1} << bits_;
    if (static_cast<int64_t>(slots.size()) < size_) slots.resize(static_cast<size_t>(size_));
    t_ = slots.data();
    touched_.clear();
  }
  // Slot holding `k`, or the first free slot after its hash; -1 when the
  // table holds neither.
  int32_t probe(int32_t k) const {
    const uint64_t mask = static_cast<uint64_t>(size_) - 1;
    uint64_t b = home(k);
    for (int64_t n = 0; n < size_; ++n, b = (b + 1) & mask)
      if (t_[b].key == k || t_[b].key == 0) return static_cast<int32_t>(b);
    return -1;
  }
  // Asks the processor to load the first slot of k's search.
  void prefetch(int32_t k) const { __builtin_prefetch(t_ + home(k)); }
  Slot& at(int32_t b) { return t_[b]; }
  const Slot& at(int32_t b) const { return t_[b]; }
  void insert(int32_t b, int32_t k, int32_t value) {
    t_[b] = {k, value};
    touched_.push_back(b);
  }
  int32_t stored() const { return static_cast<int32_t>(touched_.size()); }
  // Frees every occupied slot.
  void clear() {
    for (int32_t b : touched_) t_[b] = Slot{};
    touched_.clear();
  }

 private:
  uint64_t home(int32_t k) const {
    return (static_cast<uint64_t>(static_cast<uint32_t>(k)) * 0x9E3779B97F4A7C15ull) >> (64 - bits_);
  }
  Slot* t_ = nullptr;
  int bits_ = 0;
  int64_t size_ = 0;
  std::vector<int32_t>& touched_;
};

// A difference in grid steps, or false when a component lies outside
// +-511 (tested before rounding; NaN fails).
bool grid_difference(const Vec3& a, const Vec3& b, float rgrid, Vec3& d) {
  for (int i = 0; i < 3; ++i) {
    d[i] = (a[i] - b[i]) / rgrid;
    if (!(std::fabs(d[i]) <= static_cast<float>(kHalf))) return false;
  }
  return true;
}

// Nearest integer of x (|x| <= 511), halves away from zero, as nint but
// inline: x minus its truncation is exact in single precision.
int nearest_step(float x) {
  const int i = static_cast<int>(x);
  const float f = x - static_cast<float>(i);
  return i + static_cast<int>(f >= 0.5f) - static_cast<int>(f <= -0.5f);
}

// The cell of a difference within the grid (as grid_difference gives it).
std::array<int, 3> grid_cell(const Vec3& d) {
  return {nearest_step(d[0]), nearest_step(d[1]), nearest_step(d[2])};
}

// Step 1: counts of the recorded differences and their opposites.
void histogram(std::span<const Vec3> v, float rgrid, float s, int32_t limit, CellTable& t,
               std::vector<int32_t>& keys) {
  const size_t n = v.size();
  auto record = [&](int32_t k) {
    const int32_t b = t.probe(k);
    if (b < 0) assertion(1);
    if (t.at(b).key == k) {
      ++t.at(b).value;
    } else if (t.stored() < limit) {
      t.insert(b, k, 1);
    }
  };
  // The keys of one row of pairs are gathered first and their home slots
  // fetched ahead, then recorded in pair order.
  Vec3 d;
  for (size_t i = 0; i + 1 < n; ++i) {
    keys.clear();
    for (size_t j = i + 1; j < n; ++j) {
      if (!grid_difference(v[i], v[j], rgrid, d)) continue;
      if (!(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) > s)) continue;
      const auto c = grid_cell(d);
      keys.push_back(cell_key(c[0], c[1], c[2]));
      keys.push_back(cell_key(-c[0], -c[1], -c[2]));
      t.prefetch(keys[keys.size() - 2]);
      t.prefetch(keys.back());
    }
    for (int32_t k : keys) record(k);
  }
}

// Number of grid offsets within r (each axis limited to the grid's extent).
int64_t ball_cells(int64_t r) {
  const int64_t lim = std::min<int64_t>(r, kLast);
  int64_t n = 0;
  for (int64_t c = -lim; c <= lim; ++c)
    for (int64_t b = -lim; b <= lim; ++b) {
      const int64_t rest = r * r - b * b - c * c;
      if (rest >= 0) n += 2 * std::min<int64_t>(isqrt(rest), kLast) + 1;
    }
  return n;
}

// Steps 2 to 5: the stored cells and their counts taken from the table
// (which is freed), their neighbourhood sums and the peaks.
void find_peaks(DifvecWork::Scratch& w, CellTable& t, int64_t r) {
  w.key.clear();
  w.count.clear();
  for (int32_t b : w.touched) {
    w.key.push_back(t.at(b).key);
    w.count.push_back(t.at(b).value);
  }
  t.clear();
  density_peaks(w.key, w.count, r, kMaxPeaks, w.density, w.peaks);
}

// Step 6: one of each opposite pair of peaks, away from the origin and the
// grid edge, not a near copy of an earlier peak of the same sum.
int32_t first_list(std::span<const DensityPeak> peaks, float rgrid, float s, int32_t maxcl,
                   std::span<Vec3> xc, std::span<float> freq) {
  int32_t ncl = 0;
  auto coord = [](int32_t key) {
    const int32_t k0 = key - 1;
    return std::array<int, 3>{k0 % kLine - kHalf, k0 / kLine % kLine - kHalf, k0 / kPlane - kHalf};
  };
  for (size_t k = 0; k < peaks.size(); ++k) {
    const auto p = coord(peaks[k].key);
    const bool positive = p[2] > 0 || (p[2] == 0 && (p[1] > 0 || (p[1] == 0 && p[0] > 0)));
    if (!positive) continue;
    const float len = std::sqrt(static_cast<float>(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
    if (len < s || len > static_cast<float>(kHalf) - s) continue;
    bool near_copy = false;
    for (size_t l = k; l-- > 0 && peaks[l].sum == peaks[k].sum;) {
      const auto q = coord(peaks[l].key);
      const int dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
      if (std::sqrt(static_cast<float>(dx * dx + dy * dy + dz * dz)) <= s) {
        near_copy = true;
        break;
      }
    }
    if (near_copy) continue;
    if (ncl == maxcl) break;
    xc[ncl] = {static_cast<float>(p[0]) * rgrid, static_cast<float>(p[1]) * rgrid,
               static_cast<float>(p[2]) * rgrid};
    freq[ncl] = static_cast<float>(peaks[k].sum);
    ++ncl;
  }
  return ncl;
}

// Step 7: every cell within r of each cluster's cell owned by the first
// cluster that claims it, then the mean of the ordered-pair differences
// that fall in each cluster's cells.
void refine(std::span<const Vec3> v, float rgrid, int64_t r, int32_t limit, int32_t ncl,
            int32_t maxcl, DifvecWork::Scratch& w, std::span<Vec3> xc, std::span<float> freq) {
  const int64_t ball = ball_cells(r);  // an upper bound near the grid edge
  const int64_t capacity = std::min<int64_t>(limit, std::min<int64_t>(ball, limit) * ncl);
  CellTable t(w.table, w.touched, capacity);
  const int64_t r2 = r * r;
  // A box around every claimed cell, for a quick test in the pair scan.
  std::array<int64_t, 3> lo{kHalf, kHalf, kHalf}, hi{-kHalf, -kHalf, -kHalf};
  bool full = false;
  for (int32_t k = 0; k < ncl && !full; ++k) {
    if (limit - t.stored() < kReserve) break;
    int q[3];
    for (int i = 0; i < 3; ++i) q[i] = nint(xc[k][i] / rgrid);
    for (size_t i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], std::max<int64_t>(q[i] - r, -kHalf));
      hi[i] = std::max(hi[i], std::min<int64_t>(q[i] + r, kHalf));
    }
    const int64_t c0 = std::max<int64_t>(-r, -kHalf - q[2]), c1 = std::min<int64_t>(r, kHalf - q[2]);
    const int64_t b0 = std::max<int64_t>(-r, -kHalf - q[1]), b1 = std::min<int64_t>(r, kHalf - q[1]);
    for (int64_t c = c0; c <= c1 && !full; ++c) {
      for (int64_t b = b0; b <= b1 && !full; ++b) {
        const int64_t rest = r2 - b * b - c * c;
        if (rest < 0) continue;
        const int64_t wx = isqrt(rest);
        const int64_t a0 = std::max<int64_t>(-wx, -kHalf - q[0]), a1 = std::min<int64_t>(wx, kHalf - q[0]);
        for (int64_t a = a0; a <= a1; ++a) {
          const int32_t key = cell_key(q[0] + static_cast<int>(a), q[1] + static_cast<int>(b),
                                       q[2] + static_cast<int>(c));
          const int32_t s = t.probe(key);
          if (s < 0) assertion(4);
          if (t.at(s).key == key) continue;
          if (t.stored() >= limit) {
            full = true;
            break;
          }
          t.insert(s, key, k);
        }
      }
    }
  }

  for (int32_t k = 0; k < maxcl; ++k) {
    xc[k] = {0.0f, 0.0f, 0.0f};
    freq[k] = 0.0f;
  }
  if (t.stored() > 0) {
    const size_t n = v.size();
    Vec3 d;
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = 0; j < n; ++j) {
        if (i == j || !grid_difference(v[i], v[j], rgrid, d)) continue;
        const auto c = grid_cell(d);
        if (c[0] < lo[0] || c[0] > hi[0] || c[1] < lo[1] || c[1] > hi[1] || c[2] < lo[2] || c[2] > hi[2])
          continue;
        const int32_t key = cell_key(c[0], c[1], c[2]);
        const int32_t s = t.probe(key);
        if (s < 0) assertion(5);
        if (t.at(s).key != key) continue;
        Vec3& acc = xc[t.at(s).value];
        for (int e = 0; e < 3; ++e) acc[e] += d[e] * rgrid;
        freq[t.at(s).value] += 1.0f;
      }
    }
  }
  t.clear();
}

// Steps 8 to 10: centroids, order by frequency, separation by 2r.
int32_t finish(float rgrid, int64_t r, int32_t ncl, int32_t maxcl, std::span<Vec3> xc,
               std::span<float> freq) {
  int32_t m = 0;
  for (int32_t k = 0; k < ncl; ++k) {
    if (!(freq[k] >= 1.0f)) continue;
    Vec3 c = xc[k];
    for (float& e : c) e /= freq[k];
    xc[m] = c;
    freq[m] = freq[k];
    ++m;
  }
  qsort2(xc.first(static_cast<size_t>(m)), freq.first(static_cast<size_t>(m)));
  const float sep = 2.0f * static_cast<float>(r);
  int32_t kept = 0;
  for (int32_t k = 0; k < m; ++k) {
    bool apart = true;
    for (int32_t e = 0; e < kept && apart; ++e) {
      Vec3 dm, dp;
      for (int i = 0; i < 3; ++i) {
        dm[i] = xc[k][i] - xc[e][i];
        dp[i] = xc[k][i] + xc[e][i];
      }
      const float dist = std::min(std::sqrt(dot(dm, dm)), std::sqrt(dot(dp, dp)));
      apart = dist / rgrid > sep;
    }
    if (!apart) continue;
    xc[kept] = xc[k];
    freq[kept] = freq[k];
    ++kept;
  }
  for (int32_t k = kept; k < maxcl; ++k) {
    xc[k] = {0.0f, 0.0f, 0.0f};
    freq[k] = 0.0f;
  }
  return kept;
}

}  // namespace

int32_t difvec(std::span<const Vec3> v, float rgrid, float sepmin, float cluster_radius,
               int32_t maxcl, DifvecWork& work, std::span<Vec3> xc, std::span<float> freq) {
  const size_t n = v.size();
  if (rgrid <= 0.0f || n < 2 || maxcl < 1 || cluster_radius < 0.0f) return 0;
  if (xc.size() < static_cast<size_t>(maxcl) || freq.size() < static_cast<size_t>(maxcl))
    internal_error(" CLUSTER LIST TOO SMALL IN \"DIFVEC\"");
  // Counts of one cell stay below 2^31: at most n (n - 1) differences.
  if (n > 46340) internal_error(" TOO MANY VECTORS IN \"DIFVEC\"");

  const float s = sepmin / rgrid;
  // The radius in grid steps, capped where every offset of the grid lies
  // inside already (a tiny RGRID would overflow it).
  const float rq = cluster_radius / rgrid;
  const int64_t r = rq <= static_cast<float>(kDifvecMaxRadius) ? nint(rq) : kDifvecMaxRadius;

  DifvecWork::Scratch& w = work.scratch();
  const int32_t limit = work.limit();
  const int64_t pairs = static_cast<int64_t>(n) * static_cast<int64_t>(n - 1) / 2;

  int32_t ncl = 0;
  {
    CellTable t(w.table, w.touched, std::min<int64_t>(limit, 2 * pairs));
    histogram(v, rgrid, s, limit, t, w.row_keys);
    find_peaks(w, t, r);
    ncl = first_list(w.peaks, rgrid, s, maxcl, xc, freq);
  }
  refine(v, rgrid, r, limit, ncl, maxcl, w, xc, freq);
  return finish(rgrid, r, ncl, maxcl, xc, freq);
}

}  // namespace zirp
