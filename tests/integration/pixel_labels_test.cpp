// The sort of the labelled pixels: the same order as a stable sort by
// (h, k, l) of the standard library, for index boxes that take the
// counting sort and for one too wide for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include "integration/pixel_labels.hpp"

namespace zirp {
namespace {

TEST(SortByIndices, SameOrderAsAStableSort) {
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
    std::vector<HklRecord> in(c.n);
    for (size_t i = 0; i < c.n; ++i) {
      in[i] = {static_cast<int16_t>(h(gen)), static_cast<int16_t>(k(gen)),
               static_cast<int16_t>(l(gen)), static_cast<int16_t>(i % 30000),
               static_cast<int16_t>(i / 30000)};
    }
    std::vector<HklRecord> expected = in;
    std::stable_sort(expected.begin(), expected.end(), [](const HklRecord& a, const HklRecord& b) {
      return std::tie(a[0], a[1], a[2]) < std::tie(b[0], b[1], b[2]);
    });
    std::vector<HklRecord> out(c.n);
    std::vector<uint32_t> counts;
    sort_by_indices(in, out, counts);
    EXPECT_EQ(out, expected);
  }
}

// Labelled pixels of a raster, kept as runs along rows, come out of the
// sorted runs in the order of a stable sort of the pixels.
TEST(SortByIndices, RunsExpandToTheSortedPixels) {
  std::vector<HklRecord> pixels;
  std::vector<LabelRun> runs;
  for (int16_t y = 1; y <= 60; ++y) {
    for (int16_t x = 1; x <= 80; ++x) {
      if ((x * 7 + y * 3) % 11 == 0) continue;  // a pixel without label ends a run
      const HklRecord p{static_cast<int16_t>((x + y / 3) / 9), static_cast<int16_t>(y / 7),
                        static_cast<int16_t>(-(x / 25)), x, y};
      pixels.push_back(p);
      LabelRun* last = runs.empty() ? nullptr : &runs.back();
      if (last != nullptr && (*last)[0] == p[0] && (*last)[1] == p[1] && (*last)[2] == p[2] &&
          (*last)[4] == y && (*last)[3] + (*last)[5] == x) {
        ++(*last)[5];
      } else {
        runs.push_back({p[0], p[1], p[2], x, y, 1});
      }
    }
  }
  std::vector<HklRecord> expected = pixels;
  std::stable_sort(expected.begin(), expected.end(), [](const HklRecord& a, const HklRecord& b) {
    return std::tie(a[0], a[1], a[2]) < std::tie(b[0], b[1], b[2]);
  });
  std::vector<LabelRun> sorted(runs.size());
  std::vector<uint32_t> counts;
  sort_runs(runs, sorted, counts);
  std::vector<HklRecord> out(pixels.size());
  expand_runs(sorted, out);
  EXPECT_EQ(out, expected);
}

TEST(ForEachReflection, RunsOfEqualIndices) {
  const std::vector<HklRecord> r = {{1, 2, 3, 1, 1}, {1, 2, 3, 2, 1}, {1, 2, 4, 3, 1},
                                    {2, 2, 4, 4, 1}, {2, 2, 4, 5, 1}, {2, 2, 4, 6, 1}};
  std::vector<std::pair<size_t, size_t>> runs;
  for_each_reflection(r, [&](size_t first, size_t count) { runs.emplace_back(first, count); });
  EXPECT_EQ(runs, (std::vector<std::pair<size_t, size_t>>{{0, 2}, {2, 1}, {3, 3}}));
}

}  // namespace
}  // namespace zirp
