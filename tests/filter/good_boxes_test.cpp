// Good boxes of a segment, counted on images whose good boxes are known by
// construction: every whole 7 x 7 box of flat Poisson background is good, a
// box holding a bright spot is not, boxes reaching past the segment are
// never measured, and images without variation (zeros, one constant value)
// or without usable pixels have none.
#include "filter/good_boxes.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <random>

#include "filter/image_acceptance.hpp"
#include "filter_fixtures.hpp"
#include "lib/fatal.hpp"

namespace zirp {
namespace {

using test::FilterSetup;
using test::Image;

using Segments = std::vector<std::array<int32_t, 4>>;

struct Case {
  const char* what;
  std::function<Image(uint32_t seed)> image;
  Segments segments;
  std::function<void(FilterSetup&)> adjust;  // mask, lowest valid value
  int32_t good;
};

Image background(uint32_t seed) { return test::poisson_image(64, 48, 50.0, seed); }

TEST(GoodBoxes, CountsOfKnownImages) {
  const auto none = [](FilterSetup&) {};
  const Segments whole{{1, 64, 1, 48}};  // 9 x 6 whole boxes
  const Case cases[] = {
      {"flat background", background, whole, none, 54},
      {"spot in one box",
       [](uint32_t s) {
         Image m = background(s);
         test::plant_spot(m, 3 * 7 + 4, 2 * 7 + 4, 5000);
         return m;
       },
       whole, none, 53},
      {"two segments of 4 x 6 boxes", background, {{1, 32, 1, 48}, {33, 64, 1, 48}}, none, 48},
      {"segment narrower than a box", background, {{1, 6, 1, 48}}, none, 0},
      {"10 x 10 segment, its single box", background, {{1, 10, 1, 10}}, none, 0},
      // Whole boxes x 1..56, y 1..42; the spot lies where a box of column 9
      // would reach past x = 62.
      {"spot where a box would reach past the segment",
       [](uint32_t s) {
         Image m = background(s);
         test::plant_spot(m, 60, 20, 5000);
         return m;
       },
       {{1, 62, 1, 46}},
       none,
       48},
      {"all zero", [](uint32_t) { return test::Image(64, 48, 0); }, whole, none,
       0},
      {"constant (saturated)",
       [](uint32_t) { return test::Image(64, 48, 65535); }, whole, none, 0},
      {"all untrusted", background, whole,
       [](FilterSetup& f) { std::fill(f.mask.begin(), f.mask.end(), int8_t{-3}); }, 0},
      {"all below the lowest valid value", background, whole,
       [](FilterSetup& f) { f.in.MINIMUM_VALID_PIXEL_VALUE = 1000; }, 0},
      // x > 32 untrusted: box columns 1..4 whole, column 5 (x 29..35) keeps
      // its trusted part, columns 6..9 have no pixel left.
      {"right half untrusted", background, whole,
       [](FilterSetup& f) {
         for (size_t i = 0; i < f.mask.size(); ++i)
           if (i % 64 >= 32) f.mask[i] = -3;
       },
       30},
  };
  for (const Case& c : cases) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(testing::Message() << c.what << ", seed " << seed);
      FilterSetup setup(64, 48, 1, 1);
      setup.segments = c.segments;
      c.adjust(setup);
      Image m = c.image(seed);
      const FilterInput in = setup.input();
      GoodBoxScratch scratch;
      const UnusablePixels unusable(in.I1BKG, in.MINIMUM_VALID_PIXEL_VALUE);
      EXPECT_EQ(
          good_boxes_of_image(in, unusable, m.pixels, largest_box_count(in.SEGMENT, 3, 3), scratch),
          c.good);
    }
  }
}

// However the unusable pixels are marked, the box statistics see what the
// rule gives: untrusted pixels and pixels below the lowest valid value
// negative (skipped), every other pixel unchanged. Width 63: the pixel
// count is not a multiple of four.
TEST(GoodBoxes, MarkingAsTheRuleSays) {
  const int32_t nx = 63, ny = 47;
  std::mt19937 rng(5);
  std::uniform_int_distribution<int32_t> pick(0, 99);
  for (const int32_t lowest : {-5, 0, 1, 45}) {
    SCOPED_TRACE(lowest);
    std::vector<int8_t> mask(static_cast<size_t>(nx) * ny);
    for (int8_t& m : mask) m = pick(rng) < 8 ? -3 : -1;
    Image m = test::poisson_image(nx, ny, 45.0, 17);
    for (int32_t& v : m.pixels)
      if (pick(rng) < 3) v = -1 - pick(rng) % 8;
    const std::vector<int32_t> read = m.pixels;
    UnusablePixels(mask, lowest).mark(m.pixels);
    for (size_t i = 0; i < read.size(); ++i) {
      const bool unusable = mask[i] == -3 || read[i] < lowest || read[i] < 0;
      if (unusable) {
        EXPECT_LT(m.pixels[i], 0) << i;
      } else {
        EXPECT_EQ(m.pixels[i], read[i]) << i;
      }
    }
  }
}

TEST(GoodBoxes, LargestBoxCountOverSegments) {
  // Box columns (x2 - x1) div 7 + 1 by box rows (y2 - y1) div 7 + 1.
  EXPECT_EQ(largest_box_count(Segments{{1, 10, 1, 10}}, 3, 3), 4);
  EXPECT_EQ(largest_box_count(Segments{{1, 64, 1, 48}, {1, 7, 1, 7}}, 3, 3), 10 * 7);
  EXPECT_EQ(largest_box_count(Segments{{1, 7, 1, 7}, {8, 64, 1, 48}}, 3, 3), 9 * 7);
  EXPECT_EQ(largest_box_count(Segments{}, 3, 3), 0);
}

// The line of a fatal end, which goes to standard output.
void gainseg1_to_stderr(const Image& m, const std::array<int32_t, 4>& segment, int64_t capacity) {
  std::fflush(stdout);
  dup2(2, 1);  // death tests read standard error
  GoodBoxScratch scratch;
  gainseg1(m.nx, m.ny, m.pixels, segment, capacity, 3, 3, scratch);
}

TEST(GoodBoxesDeathTest, BoxTableBeyondCapacityOrSegmentOutsideImageStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Image m = background(1);
  GoodBoxScratch scratch;
  // Exactly the capacity is fine; one box fewer of it stops.
  EXPECT_EQ(gainseg1(64, 48, m.pixels, {1, 64, 1, 48}, 70, 3, 3, scratch), 54);
  EXPECT_EXIT(gainseg1_to_stderr(m, {1, 64, 1, 48}, 69), testing::ExitedWithCode(kFatalStatus),
              "  !!! ERROR !!! ASSERT VIOLATION:: GAINSEG1");
  EXPECT_EXIT(gainseg1_to_stderr(m, {1, 65, 1, 48}, 100), testing::ExitedWithCode(kFatalStatus),
              "  !!! ERROR !!! ASSERT VIOLATION:: GAINSEG1");
}

}  // namespace
}  // namespace zirp
