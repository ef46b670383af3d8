// Density peaks of the difference histogram against the rules computed the
// plain way: every pair of cells compared for the neighbourhood sums, every
// cell tested against all others for the peak rule, then a full sort. The
// cell sets are random blobs (many neighbours, many equal sums), cells at
// the faces of the grid (where consecutive keys jump to another row or
// plane) and a hand-worked case.
#include "indexing/density_peaks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace zirp {
namespace {

using Cell = std::array<int, 3>;  // 0-based coordinates, 0..1022

int32_t key_of(const Cell& c) { return c[0] + 1023 * c[1] + 1046529 * c[2] + 1; }

struct CellSet {
  std::vector<int32_t> key, count;
  std::vector<Cell> at;
};

std::vector<DensityPeak> plain_peaks(const CellSet& s, int64_t r, size_t max_peaks) {
  const size_t m = s.key.size();
  auto near = [&](size_t a, size_t b) {
    int64_t d2 = 0;
    for (int i = 0; i < 3; ++i) d2 += int64_t{s.at[a][i] - s.at[b][i]} * (s.at[a][i] - s.at[b][i]);
    return d2 <= r * r;
  };
  std::vector<int32_t> sum(m, 0);
  for (size_t a = 0; a < m; ++a)
    for (size_t b = 0; b < m; ++b)
      if (near(a, b)) sum[a] += s.count[b];
  std::vector<DensityPeak> out;
  for (size_t a = 0; a < m; ++a) {
    bool peak = true;
    for (size_t b = 0; b < m && peak; ++b) peak = !(near(a, b) && sum[b] > sum[a]);
    if (peak) out.push_back({s.key[a], sum[a]});
  }
  std::sort(out.begin(), out.end(), [](const DensityPeak& x, const DensityPeak& y) {
    return std::make_tuple(-x.sum, x.key) < std::make_tuple(-y.sum, y.key);
  });
  if (out.size() > max_peaks) out.resize(max_peaks);
  return out;
}

void add(CellSet& s, std::set<int32_t>& seen, const Cell& c, int32_t count) {
  if (!seen.insert(key_of(c)).second) return;
  s.key.push_back(key_of(c));
  s.count.push_back(count);
  s.at.push_back(c);
}

// Blobs of cells around random centres, counts 1..3, plus scattered cells.
CellSet blobs(std::mt19937& rng, int nblobs, int per_blob, int spread, int scattered) {
  CellSet s;
  std::set<int32_t> seen;
  std::uniform_int_distribution<int> anywhere(0, 1022), count(1, 3);
  std::uniform_int_distribution<int> off(-spread, spread);
  for (int b = 0; b < nblobs; ++b) {
    const Cell centre{anywhere(rng), anywhere(rng), anywhere(rng)};
    for (int k = 0; k < per_blob; ++k) {
      Cell c;
      for (int i = 0; i < 3; ++i) c[i] = std::clamp(centre[i] + off(rng), 0, 1022);
      add(s, seen, c, count(rng));
    }
  }
  for (int k = 0; k < scattered; ++k) add(s, seen, {anywhere(rng), anywhere(rng), anywhere(rng)}, count(rng));
  return s;
}

// Cells on and next to the faces of the grid: each coordinate from
// {0, 1, 2, 1020, 1021, 1022} or anywhere, all counts 1.
CellSet faces(std::mt19937& rng, int n) {
  CellSet s;
  std::set<int32_t> seen;
  const int edge[] = {0, 1, 2, 1020, 1021, 1022};
  std::uniform_int_distribution<int> pick(0, 7), anywhere(0, 1022);
  for (int k = 0; k < n; ++k) {
    Cell c;
    for (int i = 0; i < 3; ++i) {
      const int p = pick(rng);
      c[i] = p < 6 ? edge[p] : anywhere(rng);
    }
    add(s, seen, c, 1);
  }
  return s;
}

void expect_plain(const CellSet& s, int64_t r, size_t max_peaks, DensityPeakWork& work,
                  const char* what) {
  std::vector<DensityPeak> got;
  density_peaks(s.key, s.count, r, max_peaks, work, got);
  const std::vector<DensityPeak> want = plain_peaks(s, r, max_peaks);
  ASSERT_EQ(got.size(), want.size()) << what << " r " << r << " max " << max_peaks;
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(got[k].key, want[k].key) << what << " r " << r << " max " << max_peaks << " peak " << k;
    EXPECT_EQ(got[k].sum, want[k].sum) << what << " r " << r << " max " << max_peaks << " peak " << k;
  }
}

TEST(DensityPeaks, MatchThePlainRulesOnRandomCellSets) {
  struct Case {
    int nblobs, per_blob, spread, scattered;
    int64_t r;
    size_t max_peaks;
  };
  // Dense blobs give many neighbours and ties; a small max_peaks stops the
  // search after a few batches of blocks, a large one takes every block.
  const Case cases[] = {
      {6, 150, 3, 50, 0, 512},   {6, 150, 3, 50, 1, 512},  {8, 200, 4, 100, 2, 20},
      {8, 200, 6, 100, 3, 5},    {4, 300, 8, 200, 5, 1},   {4, 300, 8, 200, 6, 512},
      {30, 60, 10, 300, 4, 3},   {3, 200, 20, 30, 12, 40}, {2, 100, 30, 10, 40, 512},
      {2, 50, 600, 20, 1771, 7},
  };
  DensityPeakWork work;  // reused from case to case
  std::mt19937 rng(11);
  for (const Case& c : cases)
    for (int round = 0; round < 3; ++round) {
      const CellSet s = blobs(rng, c.nblobs, c.per_blob, c.spread, c.scattered);
      expect_plain(s, c.r, c.max_peaks, work, "blobs");
    }
}

TEST(DensityPeaks, CellsAtTheFacesOfTheGrid) {
  // Consecutive keys at x = 1022 and x = 0 belong to different rows, those
  // at the last and first row to different planes: never neighbours. Most
  // cells stand alone with the same sum, so a short list is decided by key
  // among equal sums, across the batches of blocks.
  DensityPeakWork work;
  std::mt19937 rng(5);
  for (int64_t r : {1, 2, 3, 7})
    for (size_t max_peaks : {1, 5, 512}) expect_plain(faces(rng, 1500), r, max_peaks, work, "faces");
}

TEST(DensityPeaks, HandWorkedCase) {
  // r = 1. A row along x at y = z = 500: counts 1, 3, 1 at x = 10, 11, 12
  // give sums 4, 5, 4 and one peak (x = 11, sum 5). Cell (13, 500, 501) is
  // a diagonal neighbour of none (distance sqrt 2 from x = 12). Cells
  // (1022, 7, 9) and (0, 8, 9) have consecutive keys but lie 1022 apart,
  // as do (1022, 1022, 3) and (0, 0, 4): all four are peaks of sum 2, 2,
  // 1, 1. Equal sums come by increasing key.
  CellSet s;
  std::set<int32_t> seen;
  add(s, seen, {12, 500, 500}, 1);
  add(s, seen, {0, 8, 9}, 2);
  add(s, seen, {11, 500, 500}, 3);
  add(s, seen, {13, 500, 501}, 2);
  add(s, seen, {1022, 7, 9}, 2);
  add(s, seen, {0, 0, 4}, 1);
  add(s, seen, {10, 500, 500}, 1);
  add(s, seen, {1022, 1022, 3}, 1);
  DensityPeakWork work;
  std::vector<DensityPeak> got;
  density_peaks(s.key, s.count, 1, 512, work, got);
  const std::vector<std::pair<Cell, int>> want{
      {{11, 500, 500}, 5}, {{1022, 7, 9}, 2}, {{0, 8, 9}, 2},       {{13, 500, 501}, 2},
      {{1022, 1022, 3}, 1}, {{0, 0, 4}, 1}};
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(got[k].key, key_of(want[k].first)) << k;
    EXPECT_EQ(got[k].sum, want[k].second) << k;
  }
  density_peaks(s.key, s.count, 1, 2, work, got);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].key, key_of({1022, 7, 9}));

  // Six lone cells of count 1, r = 2: every one is a peak of sum 1. The
  // smallest key, (1020, 0, 0), lies in a block far along x, after the
  // blocks of the five cells at y = 1; a list of one holds it alone.
  CellSet lone;
  std::set<int32_t> lone_seen;
  for (int x : {0, 3, 6, 9, 12}) add(lone, lone_seen, {x, 1, 0}, 1);
  add(lone, lone_seen, {1020, 0, 0}, 1);
  density_peaks(lone.key, lone.count, 2, 1, work, got);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].key, key_of({1020, 0, 0}));
  EXPECT_EQ(got[0].sum, 1);
}

}  // namespace
}  // namespace zirp
