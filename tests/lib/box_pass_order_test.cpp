// The box pass measures many boxes at a time (side by side, in SIMD lanes);
// every box must still come out bit for bit as when it is measured alone
// with the single-precision running update in its documented order:
// pixels row by row, left to right, those below 0 skipped,
//   m += 1; delta = d - mu; mu += delta / m; S += delta^2 (1 - 1/m),
// ratio S / (mu (m - 1)) for m >= 2, mu > 0, S > 0. Regions of 1 to 40 box
// columns cover every split into lane groups and boxes left over.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "lib/gain_estimate.hpp"
#include "lib/robust_stats.hpp"

namespace zirp {
namespace {

// One box alone, in the documented order.
float box_ratio_alone(int32_t nx, const std::vector<int32_t>& dark,
                      const std::vector<int32_t>& image, int32_t x0, int32_t y0, int32_t bx,
                      int32_t by) {
  float m = 0.0f, mu = 0.0f, s = 0.0f;
  for (int32_t y = y0; y < y0 + by; ++y) {
    for (int32_t x = x0; x < x0 + bx; ++x) {
      const size_t i = static_cast<size_t>(y - 1) * static_cast<size_t>(nx) + (x - 1);
      if (image[i] < 0) continue;
      const float d = static_cast<float>(int64_t{image[i]} - (dark.empty() ? 0 : int64_t{dark[i]}));
      m = m + 1.0f;
      const float delta = d - mu;
      mu = mu + delta / m;
      s = s + delta * delta * (1.0f - 1.0f / m);
    }
  }
  return m >= 2.0f && mu > 0.0f && s > 0.0f ? s / (mu * (m - 1.0f)) : -1.0f;
}

TEST(BoxPassOrder, EveryBoxAsIfMeasuredAlone) {
  constexpr int32_t nx = 7 * 40 + 9, ny = 5 * 6 + 3;
  std::mt19937 rng(7);
  std::poisson_distribution<int32_t> counts(30.0);
  std::uniform_int_distribution<int32_t> level(0, 40), pick(0, 9);
  std::vector<int32_t> image(static_cast<size_t>(nx) * ny), dark(image.size());
  for (size_t i = 0; i < image.size(); ++i) {
    dark[i] = level(rng);
    image[i] = pick(rng) == 0 ? -1 - pick(rng) : counts(rng) + (pick(rng) == 1 ? 400 : 0);
  }
  const int32_t g = 3, h = 2, bx = 7, by = 5;
  for (const bool with_dark : {false, true}) {
    const std::vector<int32_t> no_dark;
    const std::vector<int32_t>& d = with_dark ? dark : no_dark;
    for (int32_t columns = 1; columns <= 40; ++columns) {
      SCOPED_TRACE(testing::Message() << columns << " box columns, dark " << with_dark);
      // A region starting at x = 3, y = 2 and reaching 4 pixels into a box
      // column and 2 into a box row that are not measured.
      const PixelRegion region{3, 3 + columns * bx + 3, 2, 2 + 6 * by + 1};
      const BoxLayout l = box_layout(region, g, h);
      ASSERT_EQ(l.measured_columns, columns);
      std::vector<float> map(static_cast<size_t>(l.map_size())), ratios(map.size());
      const BoxPassResult got = box_pass(nx, ny, d, image, region, g, h, map, ratios);

      std::vector<float> want(map.size(), -1.0f), list;
      for (int32_t r = 0; r < l.measured_rows; ++r)
        for (int32_t c = 0; c < l.measured_columns; ++c) {
          const float v =
              box_ratio_alone(nx, d, image, region[0] + c * bx, region[2] + r * by, bx, by);
          if (v < 0.0f) continue;
          want[static_cast<size_t>(r) * l.nbxb + c] = v;
          list.push_back(v);
        }
      const Background b = findbkg(list);
      const float cut = b.n == 0 ? -1.0f : 6.0f * b.sigma + b.mean;
      int32_t good = 0;
      for (float& v : want) {
        if (v > cut) v = -1.0f;
        if (v > 0.0f) ++good;
      }
      EXPECT_EQ(got.nratio, static_cast<int32_t>(list.size()));
      EXPECT_EQ(got.ngood, good);
      EXPECT_EQ(std::memcmp(map.data(), want.data(), map.size() * sizeof(float)), 0);
    }
  }
}

}  // namespace
}  // namespace zirp
