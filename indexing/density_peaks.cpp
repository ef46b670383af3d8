// Density peaks of the difference-vector histogram (see density_peaks.hpp).
#include "indexing/density_peaks.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

namespace zirp {

namespace {

constexpr int32_t kAxis = 1023;  // cells per axis
constexpr int32_t kPlane = kAxis * kAxis;

// Sorts (block key << 32 | index) by the block key (below 2^bits) in
// passes of twelve bits; equal block keys keep their order.
void sort_by_block(std::vector<uint64_t>& a, std::vector<uint64_t>& tmp, int bits) {
  constexpr int kDigit = 12;
  constexpr uint64_t kMask = (1u << kDigit) - 1;
  tmp.resize(a.size());
  for (int shift = 32; shift < 32 + bits; shift += kDigit) {
    std::array<size_t, kMask + 2> start{};
    for (uint64_t e : a) ++start[((e >> shift) & kMask) + 1];
    for (size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
    for (uint64_t e : a) tmp[start[(e >> shift) & kMask]++] = e;
    a.swap(tmp);
  }
}

// The cells binned into blocks of `side` steps (nb blocks per axis): the
// cells in block order in w.x, w.y, w.z, w.key, w.count; the occupied
// blocks in increasing key in w.block_key, with the first cell of each in
// w.block_start (plus an end mark) and the sum of their counts in
// w.block_count. Both block_key and block_count end with three marks past
// the last block (a key above every key, a count of 0).
void bin_cells(std::span<const int32_t> key, std::span<const int32_t> count, int32_t side,
               int32_t nb, DensityPeakWork& w) {
  std::array<int32_t, kAxis> block_of;  // block coordinate of each cell coordinate
  for (int32_t c = 0; c < kAxis; ++c) block_of[static_cast<size_t>(c)] = c / side;
  const size_t m = key.size();
  w.packed.resize(m);
  for (size_t i = 0; i < m; ++i) {
    const int32_t k0 = key[i] - 1;
    const int32_t bx = block_of[static_cast<size_t>(k0 % kAxis)];
    const int32_t by = block_of[static_cast<size_t>(k0 / kAxis % kAxis)];
    const int32_t bz = block_of[static_cast<size_t>(k0 / kPlane)];
    const auto block = static_cast<uint64_t>(bx + nb * (by + nb * bz));
    w.packed[i] = block << 32 | static_cast<uint64_t>(i);
  }
  const auto blocks = static_cast<uint64_t>(nb) * static_cast<uint64_t>(nb) * static_cast<uint64_t>(nb);
  sort_by_block(w.packed, w.radix, std::bit_width(blocks - 1));

  w.x.resize(m);
  w.y.resize(m);
  w.z.resize(m);
  w.key.resize(m);
  w.count.resize(m);
  w.block_key.clear();
  w.block_start.clear();
  w.block_count.clear();
  for (size_t c = 0; c < m; ++c) {
    const auto block = static_cast<int32_t>(w.packed[c] >> 32);
    const size_t i = w.packed[c] & 0xffffffffu;
    const int32_t k0 = key[i] - 1;
    w.x[c] = k0 % kAxis;
    w.y[c] = k0 / kAxis % kAxis;
    w.z[c] = k0 / kPlane;
    w.key[c] = key[i];
    w.count[c] = count[i];
    if (w.block_key.empty() || w.block_key.back() != block) {
      w.block_key.push_back(block);
      w.block_start.push_back(static_cast<int32_t>(c));
      w.block_count.push_back(0);
    }
    w.block_count.back() += count[i];
  }
  w.block_start.push_back(static_cast<int32_t>(m));
  for (int e = 0; e < 3; ++e) {
    w.block_key.push_back(std::numeric_limits<int32_t>::max());
    w.block_count.push_back(0);
  }
}

// The occupied blocks around each block (itself included): for block i
// the entries w.around[w.around_start[i] .. w.around_start[i + 1]), found
// row by row of the 3 x 3 rows of blocks around it, with one pointer per
// row that only moves forward; and the bound of each block, the total
// count of those blocks, which no neighbourhood sum of its cells exceeds.
void blocks_around(DensityPeakWork& w, int32_t nb) {
  const int32_t* bkey = w.block_key.data();
  const int32_t* bcount = w.block_count.data();
  const auto nblocks = static_cast<int32_t>(w.block_start.size() - 1);
  struct Row {
    int32_t dy, dz, shift;  // offsets in blocks, and in block keys
  };
  std::array<Row, 9> rows{};
  for (int32_t g = 0; g < 9; ++g) {
    const int32_t dy = g % 3 - 1, dz = g / 3 - 1;
    rows[g] = {dy, dz, dy * nb + dz * nb * nb};
  }
  std::array<int32_t, 9> next{};  // per row: first block not below its window
  w.around_start.resize(static_cast<size_t>(nblocks) + 1);
  w.bound.resize(static_cast<size_t>(nblocks));
  int32_t n = 0;
  w.around_start[0] = 0;
  for (int32_t i = 0; i < nblocks; ++i) {
    // Room for 27 entries, the most one block can add.
    if (w.around.size() < static_cast<size_t>(n) + 27) w.around.resize(2 * w.around.size() + 27);
    int32_t* around = w.around.data();
    const int32_t k = bkey[i];
    const int32_t bx = k % nb, by = k / nb % nb, bz = k / nb / nb;
    int64_t bound = 0;
    for (size_t g = 0; g < rows.size(); ++g) {
      const Row& row = rows[g];
      if (by + row.dy < 0 || by + row.dy >= nb || bz + row.dz < 0 || bz + row.dz >= nb) continue;
      const int32_t centre = k + row.shift;
      // The pointer mostly moves by a step or two: those without branches.
      int32_t p = next[g];
      p += bkey[p] < centre - 1 ? 1 : 0;
      p += bkey[p] < centre - 1 ? 1 : 0;
      while (bkey[p] < centre - 1) ++p;  // the end marks stop it
      next[g] = p;
      // The window [centre - 1, centre + 1] holds at most the three blocks
      // from p on; one whose x leaves the grid lies on another row. Taken
      // without branches.
      auto add = [&](int32_t q) {
        const int64_t dx = int64_t{bkey[q]} - centre;
        const auto take = static_cast<int32_t>((dx <= 1) & (static_cast<uint64_t>(bx + dx) < static_cast<uint64_t>(nb)));
        around[n] = q;
        n += take;
        bound += bcount[q] & -take;
      };
      add(p);
      add(p + 1);
      add(p + 2);
    }
    w.around_start[i + 1] = n;
    w.bound[i] = static_cast<int32_t>(bound);
  }
}

// Calls visit(b) for every cell b within r steps of cell a (a included) in
// the blocks around a's block `block` for which use(block) holds, until
// visit returns false.
template <class Use, class Visit>
void near_cells(const DensityPeakWork& w, int64_t r2, int32_t a, int32_t block, Use use, Visit visit) {
  const int32_t* x = w.x.data();
  const int32_t* y = w.y.data();
  const int32_t* z = w.z.data();
  const int32_t* start = w.block_start.data();
  for (int32_t e = w.around_start[block]; e < w.around_start[block + 1]; ++e) {
    const int32_t q = w.around[e];
    if (!use(q)) continue;
    for (int32_t b = start[q]; b < start[q + 1]; ++b) {
      const int64_t dx = x[b] - x[a], dy = y[b] - y[a], dz = z[b] - z[a];
      if (dx * dx + dy * dy + dz * dz <= r2 && !visit(b)) return;
    }
  }
}

// (INT32_MAX - sum) << 32 | key: ascending order is greatest sum first,
// equal sums by increasing key.
constexpr uint64_t kTop = std::numeric_limits<int32_t>::max();
uint64_t rank(int32_t sum, int32_t key) {
  return (kTop - static_cast<uint64_t>(sum)) << 32 | static_cast<uint64_t>(key);
}

}  // namespace

void density_peaks(std::span<const int32_t> key, std::span<const int32_t> count, int64_t r,
                   size_t max_peaks, DensityPeakWork& work, std::vector<DensityPeak>& peaks) {
  DensityPeakWork& w = work;
  peaks.clear();
  if (key.empty() || max_peaks == 0) return;
  const auto side = static_cast<int32_t>(std::clamp<int64_t>(r, 1, kAxis));
  const int32_t nb = (kAxis + side - 1) / side;
  bin_cells(key, count, side, nb, w);
  blocks_around(w, nb);
  const int64_t r2 = r * r;
  const auto nblocks = static_cast<int32_t>(w.block_start.size() - 1);

  // The blocks by decreasing bound (and index), taken in batches that
  // double in size.
  w.order.resize(static_cast<size_t>(nblocks));
  for (int32_t i = 0; i < nblocks; ++i) w.order[i] = rank(w.bound[i], i);
  w.done.assign(static_cast<size_t>(nblocks), 0);
  w.sum.resize(key.size());
  w.pending.clear();
  w.packed.clear();  // the peaks found, by rank
  int32_t taken = 0;
  int32_t upto = static_cast<int32_t>(std::min<size_t>(4 * max_peaks, static_cast<size_t>(nblocks)));
  for (;;) {
    int64_t level = -1;  // the greatest bound among the blocks not taken
    if (upto < nblocks) {
      std::nth_element(w.order.begin() + taken, w.order.begin() + upto, w.order.end());
      level = static_cast<int64_t>(kTop - (w.order[upto] >> 32));
    }
    for (; taken < upto; ++taken) {
      const auto i = static_cast<int32_t>(w.order[taken] & 0xffffffffu);
      w.done[i] = 1;
      for (int32_t a = w.block_start[i]; a < w.block_start[i + 1]; ++a) {
        int32_t s = 0;
        near_cells(w, r2, a, i, [](int32_t) { return true; }, [&](int32_t b) {
          s += w.count[b];
          return true;
        });
        w.sum[a] = s;
        w.pending.push_back({a, i});
      }
    }
    // The peak test of each cell above the level is final: a cell of a
    // block not taken has no sum above the level. The others wait.
    size_t kept = 0;
    for (const DensityPeakWork::Pending& c : w.pending) {
      const int32_t s = w.sum[c.cell];
      if (s <= level) {
        w.pending[kept++] = c;
        continue;
      }
      bool peak = true;
      near_cells(w, r2, c.cell, c.block, [&w](int32_t q) { return w.done[q] != 0; }, [&](int32_t b) {
        peak = w.sum[b] <= s;
        return peak;
      });
      if (peak) w.packed.push_back(rank(s, w.key[c.cell]));
    }
    w.pending.resize(kept);
    // Peaks at or below the level never outrank those above it.
    if (w.packed.size() >= max_peaks || taken == nblocks) break;
    upto = static_cast<int32_t>(std::min<int64_t>(2 * int64_t{upto}, nblocks));
  }

  if (w.packed.size() > max_peaks) {
    std::nth_element(w.packed.begin(), w.packed.begin() + static_cast<ptrdiff_t>(max_peaks), w.packed.end());
    w.packed.resize(max_peaks);
  }
  std::sort(w.packed.begin(), w.packed.end());
  for (uint64_t e : w.packed)
    peaks.push_back({static_cast<int32_t>(e & 0xffffffffu), static_cast<int32_t>(kTop - (e >> 32))});
}

}  // namespace zirp
