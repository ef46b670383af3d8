// The pixel gains held as segment box maps against the plain per-pixel
// gain table (filled segment by segment, box by box, later segments
// overwriting earlier ones): overlapping segments, pixels outside every
// segment, boxes without gain, a segment without an estimate and pixels
// without a value. Also the untrusted pixels kept as row spans against the
// table they come from.
#include "integration/pixel_gains.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "integration/untrusted_pixels.hpp"

namespace zirp {
namespace {

constexpr int32_t kNoValue = -3;

TEST(PixelGains, EqualTheGainTableFilledSegmentBySegment) {
  const int32_t nx = 61, ny = 47, nbx = 2, nby = 3;  // boxes of 5 x 7 pixels
  const std::vector<PixelRegion> regions = {{1, 40, 1, 30}, {20, 61, 25, 47}, {5, 12, 3, 9}};
  const std::vector<bool> estimated = {true, true, false};
  std::mt19937 gen(5);
  std::vector<int32_t> pixels(static_cast<size_t>(nx * ny));
  for (int32_t& v : pixels) v = gen() % 9 == 0 ? kNoValue : static_cast<int32_t>(gen() % 50);

  PixelGains gains;
  gains.set_up(regions, nx, nbx, nby);
  std::vector<float> table(pixels.size(), -1.0f);
  for (size_t s = 0; s < regions.size(); ++s) {
    const PixelRegion& r = regions[s];
    const int32_t nbxb = (r[1] - r[0]) / (2 * nbx + 1) + 1;
    const std::span<float> map = gains.map(s);
    ASSERT_EQ(map.size(), static_cast<size_t>(nbxb * ((r[3] - r[2]) / (2 * nby + 1) + 1)));
    for (float& g : map) g = gen() % 4 == 0 ? -1.0f : 1.0f + static_cast<float>(gen() % 100) / 8;
    gains.set_estimated(s, estimated[s]);
    if (!estimated[s]) continue;
    for (int32_t y = r[2]; y <= r[3]; ++y) {
      for (int32_t x = r[0]; x <= r[1]; ++x) {
        const float g = map[static_cast<size_t>((y - r[2]) / (2 * nby + 1) * nbxb +
                                                (x - r[0]) / (2 * nbx + 1))];
        const size_t p = static_cast<size_t>(x - 1 + nx * (y - 1));
        if (g > 0.0f && pixels[p] != kNoValue) table[p] = g;
      }
    }
  }

  std::vector<float> row(static_cast<size_t>(nx));
  int with_gain = 0;
  for (int32_t y = 1; y <= ny; ++y) {
    const size_t first = static_cast<size_t>(nx * (y - 1));
    gains.row(y, std::span<const int32_t>(pixels).subspan(first, static_cast<size_t>(nx)), row);
    for (int32_t x = 1; x <= nx; ++x) {
      const size_t p = first + static_cast<size_t>(x - 1);
      EXPECT_EQ(row[static_cast<size_t>(x - 1)], table[p]) << x << " " << y;
      EXPECT_EQ(gains.at(x, y, pixels[p]), table[p]) << x << " " << y;
      with_gain += table[p] > 0.0f;
    }
  }
  EXPECT_GT(with_gain, nx * ny / 3);
}

TEST(UntrustedPixels, MarkExactlyThePixelsOfTheTable) {
  const int32_t nx = 23, ny = 9;
  std::vector<int32_t> table(static_cast<size_t>(nx * ny), 5);
  auto at = [&](int32_t x, int32_t y) -> int32_t& {
    return table[static_cast<size_t>(x - 1 + nx * (y - 1))];
  };
  for (int32_t y = 2; y <= 4; ++y)
    for (int32_t x = 7; x <= 11; ++x) at(x, y) = kNoValue;  // a rectangle
  for (int32_t x = 1; x <= nx; ++x) at(x, 6) = kNoValue;    // a whole row
  at(1, 8) = at(nx, 8) = at(12, 9) = kNoValue;              // row ends, single pixels
  at(3, 8) = -1;                                            // other negative values stay
  at(4, 8) = -2;
  const UntrustedPixels u = UntrustedPixels::of_table(table, nx, ny);

  std::vector<int32_t> image(table.size());
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<int32_t>(i % 17) - 1;
  std::vector<int32_t> expected = image;
  for (size_t i = 0; i < image.size(); ++i) {
    if (table[i] == kNoValue) expected[i] = kNoValue;
  }
  for (int32_t y = 1; y <= ny; ++y) {
    u.mark_row(y, std::span<int32_t>(image).subspan(static_cast<size_t>(nx * (y - 1)),
                                                    static_cast<size_t>(nx)));
  }
  EXPECT_EQ(image, expected);
}

}  // namespace
}  // namespace zirp
