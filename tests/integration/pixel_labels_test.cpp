// The sort of the labelled pixels: runs of one label along a row, sorted
// by (h, k, l) and visited reflection by reflection, give the pixels in the
// order of a stable sort by (h, k, l) of the standard library, for index
// boxes that take the counting sort and for one too wide for it.
#include "integration/pixel_labels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

namespace zirp {
namespace {

bool by_indices(const HklRecord& a, const HklRecord& b) {
  return std::tie(a[0], a[1], a[2]) < std::tie(b[0], b[1], b[2]);
}

// Runs of `pixels` (raster order) as the labelling keeps them: consecutive
// x along one row, one label.
RunList runs_of(const std::vector<HklRecord>& pixels) {
  RunList runs;
  for (const HklRecord& p : pixels) runs.add(p);
  return runs;
}

// The pixels of the sorted runs, reflection by reflection; each visit
// holds one label, and no label is visited twice.
std::vector<HklRecord> visit(const RunList& list) {
  const std::span<const LabelRun> runs = list.runs();
  std::vector<LabelRun> sorted(runs.size());
  LargeBuffer<uint32_t> counts;
  sort_runs(runs, sorted, counts);
  std::vector<HklRecord> out, buffer;
  for_each_reflection(sorted, buffer, [&](std::span<const HklRecord> group) {
    EXPECT_FALSE(group.empty());
    for (const HklRecord& p : group) {
      EXPECT_TRUE(p[0] == group[0][0] && p[1] == group[0][1] && p[2] == group[0][2]);
    }
    if (!out.empty()) {
      EXPECT_TRUE(by_indices(out.back(), group[0]));
    }
    out.insert(out.end(), group.begin(), group.end());
  });
  return out;
}

TEST(LabelSort, RasterOfLabelsComesOutAsAStableSort) {
  std::vector<HklRecord> pixels;
  for (int16_t y = 1; y <= 60; ++y) {
    for (int16_t x = 1; x <= 80; ++x) {
      if ((x * 7 + y * 3) % 11 == 0) continue;  // a pixel without label ends a run
      pixels.push_back({static_cast<int16_t>((x + y / 3) / 9), static_cast<int16_t>(y / 7),
                        static_cast<int16_t>(-(x / 25)), x, y});
    }
  }
  std::vector<HklRecord> expected = pixels;
  std::stable_sort(expected.begin(), expected.end(), by_indices);
  EXPECT_EQ(visit(runs_of(pixels)), expected);
}

TEST(LabelSort, RandomLabelsNarrowAndWideIndexBoxes) {
  std::mt19937 gen(11);
  struct Case {
    int spread_h, spread_k, spread_l;  // indices drawn from -spread..spread
    size_t n;
  };
  for (const Case c : {Case{3, 4, 2, 5000}, Case{40, 40, 20, 200000}, Case{30000, 2, 30000, 3000},
                       Case{0, 0, 0, 10}}) {
    SCOPED_TRACE(c.spread_h);
    std::uniform_int_distribution<int> h(-c.spread_h, c.spread_h), k(-c.spread_k, c.spread_k),
        l(-c.spread_l, c.spread_l);
    std::vector<HklRecord> pixels(c.n);
    for (size_t i = 0; i < c.n; ++i) {
      pixels[i] = {static_cast<int16_t>(h(gen)), static_cast<int16_t>(k(gen)),
                   static_cast<int16_t>(l(gen)), static_cast<int16_t>(1 + i % 30000),
                   static_cast<int16_t>(1 + i / 30000)};
    }
    std::vector<HklRecord> expected = pixels;
    std::stable_sort(expected.begin(), expected.end(), by_indices);
    EXPECT_EQ(visit(runs_of(pixels)), expected);
  }
}

}  // namespace
}  // namespace zirp
