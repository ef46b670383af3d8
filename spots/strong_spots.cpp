// Strong pixels, groups and spots (see strong_spots.hpp).
//
// The strong pixels are found eight strength bytes at a time: a byte b is
// strong when it is not negative and (b & 0x7f) + (128 - S) carries into
// its top bit, which never spills into the next byte. Labels are positions
// in the ascending list of strong pixels, which order like the linear
// indices they stand for. Union-find links each strong pixel with its left
// neighbour (the previous list entry) and its upper neighbour (found by
// walking the previous row's entries alongside), inside one segment's
// rectangle; a set's root is its first pixel and carries the smallest
// label of the set.
#include "spots/strong_spots.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lib/robust_stats.hpp"
#include "spots/strong_pixels.hpp"

namespace zirp {
namespace {

using Rect = std::array<int32_t, 4>;

// Appends the strong pixels of one row (bytes row[0 .. n)) as linear
// indices first + x.
void strong_of_row(const int8_t* row, int32_t n, int32_t first, int32_t threshold,
                   std::vector<int32_t>& out) {
  constexpr uint64_t kLow = 0x7f7f7f7f7f7f7f7fULL, kHigh = 0x8080808080808080ULL;
  const uint64_t add = static_cast<uint64_t>(128 - threshold) * 0x0101010101010101ULL;
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    uint64_t w;
    std::memcpy(&w, row + x, sizeof w);
    uint64_t hit = ((w & kLow) + add) & ~w & kHigh;
    while (hit != 0) {
      out.push_back(first + x + __builtin_ctzll(hit) / 8);
      hit &= hit - 1;
    }
  }
  for (; x < n; ++x)
    if (row[x] >= threshold) out.push_back(first + x);
}

bool empty(const Rect& r) { return r[0] > r[1] || r[2] > r[3]; }

// For each row y1..y2 of the rectangle, the strong pixels with x in x1..x2.
void rows_of(const Rect& r, int32_t NX, StrongSpotScratch& s) {
  s.rows.clear();
  for (int32_t y = r[2]; y <= r[3]; ++y) {
    const auto begin = s.strong.begin() + s.row_start[static_cast<size_t>(y - 1)];
    const auto end = s.strong.begin() + s.row_start[static_cast<size_t>(y)];
    const int32_t base = (y - 1) * NX - 1;
    const auto a = std::lower_bound(begin, end, base + r[0]);
    const auto b = std::upper_bound(a, end, base + r[1]);
    s.rows.push_back({static_cast<int32_t>(a - s.strong.begin()),
                      static_cast<int32_t>(b - s.strong.begin())});
  }
}

int32_t find(std::vector<int32_t>& parent, int32_t k) {
  while (parent[k] != k) {
    parent[k] = parent[parent[k]];
    k = parent[k];
  }
  return k;
}

void unite(StrongSpotScratch& s, int32_t a, int32_t b) {
  a = find(s.parent, a);
  b = find(s.parent, b);
  if (a == b) return;
  if (b < a) std::swap(a, b);
  s.parent[b] = a;
  s.lowest[a] = std::min(s.lowest[a], s.lowest[b]);
}

void label_segment(const Rect& r, int32_t NX, StrongSpotScratch& s) {
  rows_of(r, NX, s);
  for (size_t row = 0; row < s.rows.size(); ++row) {
    const auto [a, b] = s.rows[row];
    int32_t up = row > 0 ? s.rows[row - 1][0] : 0;
    const int32_t up_end = row > 0 ? s.rows[row - 1][1] : 0;
    for (int32_t k = a; k < b; ++k) {
      s.parent[k] = k;
      s.lowest[k] = s.label[k];
      const int32_t p = s.strong[k];
      if (k > a && s.strong[k - 1] == p - 1) unite(s, k - 1, k);
      while (up < up_end && s.strong[up] < p - NX) ++up;
      if (up < up_end && s.strong[up] == p - NX) unite(s, up, k);
    }
  }
  for (const auto [a, b] : s.rows)
    for (int32_t k = a; k < b; ++k) s.label[k] = s.lowest[find(s.parent, k)];
}

// Drops groups too small, then the weakest when too many remain, then
// every pixel whose group went; returns NSTRONG.
int32_t filter_groups(const StrongSpotParameters& par, std::span<const int8_t> strength,
                      StrongSpotScratch& s) {
  const auto n = static_cast<int32_t>(s.strong.size());
  s.count.assign(static_cast<size_t>(n), 0);
  s.sum.assign(static_cast<size_t>(n), 0);
  for (int32_t k = 0; k < n; ++k) {
    ++s.count[s.label[k]];
    s.sum[s.label[k]] += strength[s.strong[k]];
  }
  int32_t groups = 0;
  for (int32_t r = 0; r < n; ++r) {
    if (s.label[r] != r) continue;
    if (s.count[r] < par.MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT) {
      s.label[r] = kNoGroup;
    } else {
      ++groups;
    }
  }
  const int32_t most = std::max(par.MAXIMUM_NUMBER_OF_SPOTS, 0);
  if (groups > most) {
    s.kept_sums.clear();
    for (int32_t r = 0; r < n; ++r)
      if (s.label[r] == r) s.kept_sums.push_back(s.sum[r]);
    const int32_t k = groups - most;
    median(s.kept_sums, k);
    const int32_t T = s.kept_sums[static_cast<size_t>(k - 1)];
    for (int32_t r = 0; r < n; ++r)
      if (s.label[r] == r && s.sum[r] <= T) s.label[r] = kNoGroup;
  }
  int32_t NSTRONG = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t a = s.label[k];
    if (a == kNoGroup) continue;
    if (a != k && s.label[a] == kNoGroup) {
      s.label[k] = kNoGroup;
      continue;
    }
    ++NSTRONG;
  }
  return NSTRONG;
}

}  // namespace

int32_t strong_threshold(float STRONG_PIXEL) {
  const float t = 10.0f * STRONG_PIXEL;
  if (!(t < 1.0e6f)) return 1'000'000;
  return static_cast<int32_t>(std::lround(std::max(t, 0.0f)));
}

void label_strong_pixels(std::span<const Rect> SEGMENT, int32_t NX, int32_t NY,
                         int32_t threshold, std::span<const int8_t> strength,
                         StrongSpotScratch& s) {
  s.strong.clear();
  s.row_start.assign(static_cast<size_t>(std::max(NY, 0)) + 1, 0);
  if (threshold <= 127) {
    const int32_t S = std::max(threshold, 0);
    for (int32_t y = 1; y <= NY; ++y) {
      s.row_start[static_cast<size_t>(y - 1)] = static_cast<int32_t>(s.strong.size());
      const int32_t first = (y - 1) * NX;
      strong_of_row(strength.data() + first, NX, first, S, s.strong);
    }
  }
  const size_t n = s.strong.size();
  s.row_start[static_cast<size_t>(std::max(NY, 0))] = static_cast<int32_t>(n);
  s.label.resize(n);
  for (size_t k = 0; k < n; ++k) s.label[k] = static_cast<int32_t>(k);
  s.parent.resize(n);
  s.lowest.resize(n);
  if (n == 0) return;
  for (const Rect& seg : SEGMENT) {
    const Rect r = clipped_segment(seg, NX, NY);
    if (!empty(r)) label_segment(r, NX, s);
  }
}

void strongspot(std::span<const Rect> SEGMENT, int32_t NX, int32_t NY,
                const CorrectionTables& tables, std::span<const std::array<float, 9>> QEDSL,
                const StrongSpotParameters& par, std::span<const int8_t> strength,
                StrongSpotScratch& s, StrongSpotResult& result) {
  result.NSTRONG = 0;
  result.spots.clear();
  label_strong_pixels(SEGMENT, NX, NY, strong_threshold(par.STRONG_PIXEL), strength, s);
  if (s.strong.empty()) return;
  result.NSTRONG = filter_groups(par, strength, s);
  const auto most = static_cast<size_t>(std::max(par.MAXIMUM_NUMBER_OF_SPOTS, 0));
  for (size_t seg = 0; seg < SEGMENT.size() && result.spots.size() < most; ++seg) {
    const Rect r = clipped_segment(SEGMENT[seg], NX, NY);
    if (empty(r)) continue;
    rows_of(r, NX, s);
    s.order.clear();
    for (const auto [a, b] : s.rows)
      for (int32_t k = a; k < b; ++k)
        if (s.label[k] != kNoGroup) s.order.emplace_back(s.label[k], k);
    std::sort(s.order.begin(), s.order.end());
    for (size_t i = 0; i < s.order.size() && result.spots.size() < most;) {
      size_t j = i;
      s.group.clear();
      while (j < s.order.size() && s.order[j].first == s.order[i].first) {
        s.group.push_back(s.strong[s.order[j].second]);
        ++j;
      }
      i = j;
      if (static_cast<int32_t>(s.group.size()) < par.MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT) continue;
      const SpotCentroid c = spotvar(NX, tables, s.group, strength, par.INCIDENT_BEAM_DIRECTION,
                                     QEDSL[seg], s.centroid);
      if (c.x > 0.0f && c.x < static_cast<float>(NX) && c.y > 0.0f &&
          c.y < static_cast<float>(NY)) {
        result.spots.push_back({static_cast<int32_t>(seg + 1), c});
      }
    }
  }
}

}  // namespace zirp
