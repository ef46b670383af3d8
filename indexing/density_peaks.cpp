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
// passes of ten bits; equal block keys keep their order.
void sort_by_block(std::vector<uint64_t>& a, std::vector<uint64_t>& tmp, int bits) {
  tmp.resize(a.size());
  for (int shift = 32; shift < 32 + bits; shift += 10) {
    std::array<size_t, 1025> start{};
    for (uint64_t e : a) ++start[((e >> shift) & 1023u) + 1];
    for (size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
    for (uint64_t e : a) tmp[start[(e >> shift) & 1023u]++] = e;
    a.swap(tmp);
  }
}

// The cells binned into blocks of `side` steps (nb blocks per axis): the
// cells in block order in w.x, w.y, w.z, w.key, w.count, and the occupied
// blocks in increasing key with the first cell of each (plus an end mark).
void bin_cells(std::span<const int32_t> key, std::span<const int32_t> count, int32_t side,
               int32_t nb, DensityPeakWork& w) {
  const size_t m = key.size();
  w.packed.resize(m);
  for (size_t i = 0; i < m; ++i) {
    const int32_t k0 = key[i] - 1;
    const int32_t bx = (k0 % kAxis) / side, by = (k0 / kAxis % kAxis) / side, bz = (k0 / kPlane) / side;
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
    }
  }
  w.block_start.push_back(static_cast<int32_t>(m));
}

// Calls close(a, b) once for every pair of distinct cells a, b (positions
// in block order) at most r steps apart.
template <class Close>
void close_pairs(const DensityPeakWork& w, int64_t r, int32_t nb, Close close) {
  const int64_t r2 = r * r;
  const int32_t* x = w.x.data();
  const int32_t* y = w.y.data();
  const int32_t* z = w.z.data();
  const int32_t* bkey = w.block_key.data();
  const int32_t* start = w.block_start.data();
  const auto nblocks = static_cast<int32_t>(w.block_key.size());
  auto near = [&](int32_t a, int32_t b) {
    const int64_t dx = x[a] - x[b], dy = y[a] - y[b], dz = z[a] - z[b];
    return dx * dx + dy * dy + dz * dz <= r2;
  };
  // The forward neighbours of a block: (dx, 0, 0) for dx = 1, and
  // (dx, dy, dz) for dx = -1..1 with (dy, dz) one of the four below.
  struct Row {
    int32_t dy, dz, dx0;
  };
  constexpr std::array<Row, 5> kRows{{{0, 0, 1}, {1, 0, -1}, {-1, 1, -1}, {0, 1, -1}, {1, 1, -1}}};
  std::array<int32_t, kRows.size()> next{};  // first block not below each row's window
  for (int32_t i = 0; i < nblocks; ++i) {
    const int32_t a0 = start[i], a1 = start[i + 1];
    for (int32_t a = a0; a < a1; ++a)
      for (int32_t b = a + 1; b < a1; ++b)
        if (near(a, b)) close(a, b);
    const int32_t k = bkey[i];
    const int32_t bx = k % nb, by = k / nb % nb, bz = k / nb / nb;
    for (size_t g = 0; g < kRows.size(); ++g) {
      const Row& row = kRows[g];
      if (by + row.dy < 0 || by + row.dy >= nb || bz + row.dz >= nb) continue;
      const int32_t centre = k + row.dy * nb + row.dz * nb * nb;
      int32_t& p = next[g];
      while (p < nblocks && bkey[p] < centre + row.dx0) ++p;
      for (int32_t q = p; q < nblocks && bkey[q] <= centre + 1; ++q) {
        const int32_t bxq = bx + (bkey[q] - centre);
        if (bxq < 0 || bxq >= nb) continue;  // the next or previous row of blocks
        for (int32_t a = a0; a < a1; ++a)
          for (int32_t b = start[q]; b < start[q + 1]; ++b)
            if (near(a, b)) close(a, b);
      }
    }
  }
}

}  // namespace

void density_peaks(std::span<const int32_t> key, std::span<const int32_t> count, int64_t r,
                   size_t max_peaks, DensityPeakWork& work, std::vector<DensityPeak>& peaks) {
  DensityPeakWork& w = work;
  const auto side = static_cast<int32_t>(std::clamp<int64_t>(r, 1, kAxis));
  const int32_t nb = (kAxis + side - 1) / side;
  bin_cells(key, count, side, nb, w);
  const size_t m = key.size();

  w.sum = w.count;
  int32_t* sum = w.sum.data();
  const int32_t* cnt = w.count.data();
  close_pairs(w, r, nb, [sum, cnt](int32_t a, int32_t b) {
    sum[a] += cnt[b];
    sum[b] += cnt[a];
  });
  w.dominated.assign(m, 0);
  uint8_t* dominated = w.dominated.data();
  close_pairs(w, r, nb, [sum, dominated](int32_t a, int32_t b) {
    if (sum[b] > sum[a]) dominated[a] = 1;
    if (sum[a] > sum[b]) dominated[b] = 1;
  });

  // Greatest sum first, equal sums by increasing key: ascending order of
  // (INT32_MAX - sum) << 32 | key.
  constexpr auto kTop = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  w.packed.clear();
  for (size_t c = 0; c < m; ++c)
    if (!dominated[c])
      w.packed.push_back((kTop - static_cast<uint64_t>(sum[c])) << 32 | static_cast<uint64_t>(w.key[c]));
  if (w.packed.size() > max_peaks) {
    std::nth_element(w.packed.begin(), w.packed.begin() + static_cast<ptrdiff_t>(max_peaks), w.packed.end());
    w.packed.resize(max_peaks);
  }
  std::sort(w.packed.begin(), w.packed.end());
  peaks.clear();
  for (uint64_t e : w.packed)
    peaks.push_back({static_cast<int32_t>(e & 0xffffffffu), static_cast<int32_t>(kTop - (e >> 32))});
}

}  // namespace zirp
