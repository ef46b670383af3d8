// Strength values of single pixels over known backgrounds: flat and
// noise-free, so that the background is known exactly, or rising by one
// count per pixel along x or y, so that the interpolated background is the
// coordinate itself. Expected strengths are worked out from the definition
// (10 (v - b) / sqrt((v + b) g), rounded, capped at 127). Node medians
// against a sort done here; pixels without usable nodes; a masked block.
#include "spots/strong_pixels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "spots/strong_spots.hpp"

namespace zirp {
namespace {

using Rect = std::array<int32_t, 4>;

struct Frame {
  int32_t nx, ny;
  std::vector<int32_t> pixels;
  std::vector<float> gain;
  std::vector<int8_t> strength;
  StrongPixelScratch scratch;
  Frame(int32_t w, int32_t h, int32_t value)
      : nx(w), ny(h), pixels(static_cast<size_t>(w * h), value),
        gain(static_cast<size_t>(w * h), 1.0f), strength(static_cast<size_t>(w * h), 99) {}
  size_t at(int32_t x, int32_t y) const { return static_cast<size_t>((y - 1) * nx + x - 1); }
  int32_t& v(int32_t x, int32_t y) { return pixels[at(x, y)]; }
  int s(int32_t x, int32_t y) const { return strength[at(x, y)]; }
  void run(int32_t nb, std::vector<Rect> segments) {
    strongpix(nb, nb, segments, nx, ny, pixels, gain, strength, scratch);
  }
  void run(int32_t nb) { run(nb, {{1, nx, 1, ny}}); }
};

// Background 12 everywhere: 52 gives exactly 10 * 40 / sqrt(64) = 50.
TEST(StrongPixels, StrengthOverAFlatBackground) {
  Frame f(48, 40, 12);
  struct Case {
    int32_t x, y, value;
    float gain;
    int expected;
  };
  const Case cases[] = {
      {10, 10, 52, 1.0f, 50},       // exactly the threshold of STRONG_PIXEL= 5
      {20, 10, 51, 1.0f, 49},       // 390 / sqrt(63) = 49.14
      {30, 10, 12, 1.0f, 0},        // at the background
      {40, 10, 5, 1.0f, 0},         // below it
      {10, 20, 100000, 1.0f, 127},  // capped
      {20, 20, 52, 0.0f, 0},        // gain 0
      {30, 20, 52, -3.0f, 0},       // no gain (initial background below 1)
      {40, 20, 52, 4.0f, 25},       // 400 / sqrt(256)
      {10, 30, 21, 0.25f, 31},      // 90 / sqrt(33 * 0.25) = 31.33
      {20, 30, -3, 1.0f, -3},       // unusable
      {30, 30, -1, 1.0f, -3},       // below 0 counts as unusable
  };
  for (const Case& c : cases) {
    f.v(c.x, c.y) = c.value;
    f.gain[f.at(c.x, c.y)] = c.gain;
  }
  f.run(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(f.s(c.x, c.y), c.expected);
  }
  // Every other pixel sits on its background.
  int others = 0;
  for (int32_t y = 1; y <= f.ny; ++y)
    for (int32_t x = 1; x <= f.nx; ++x) others += f.s(x, y) != 0;
  EXPECT_EQ(others, 7);
  EXPECT_EQ(strong_threshold(5.0f), 50);
  StrongSpotScratch s;
  label_strong_pixels(std::vector<Rect>{{1, 48, 1, 40}}, f.nx, f.ny, 50, f.strength, s);
  EXPECT_EQ(s.strong, (std::vector<int32_t>{static_cast<int32_t>(f.at(10, 10)),
                                            static_cast<int32_t>(f.at(10, 20))}));
}

// Background rising by one count per pixel: with boxes of 5 x 5 every node
// median is its own coordinate, so the interpolated background of pixel p
// is p. A pixel raised by 40 then has 10 * 40 / sqrt(2p + 40).
TEST(StrongPixels, BilinearBackgroundBetweenNodes) {
  for (const bool along_x : {true, false}) {
    for (const int32_t p : {12, 13, 14, 15, 22}) {
      SCOPED_TRACE(testing::Message() << (along_x ? "x " : "y ") << p);
      Frame f(40, 40, 0);
      for (int32_t y = 1; y <= 40; ++y)
        for (int32_t x = 1; x <= 40; ++x) f.v(x, y) = along_x ? x : y;
      const int32_t x = along_x ? p : 20, y = along_x ? 20 : p;
      f.v(x, y) += 40;
      f.run(2);
      const double t = 400.0 / std::sqrt(2.0 * p + 40.0);
      EXPECT_EQ(f.s(x, y), static_cast<int>(std::floor(t + 0.5)));
      EXPECT_EQ(f.s(along_x ? p + 1 : 20, along_x ? 20 : p + 1), 0);
    }
  }
}

// A box wider than the detector is cut at the segment's border like any
// other: half-widths of 2^30 (whose box would not fit a 32-bit count) give
// the strengths of half-widths as wide as the image itself.
TEST(StrongPixels, BoxesWiderThanTheDetectorAreCutAtItsBorder) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int32_t> value(5, 60);
  Frame wide(20, 16, 0), huge(20, 16, 0);
  for (size_t i = 0; i < wide.pixels.size(); ++i) wide.pixels[i] = huge.pixels[i] = value(rng);
  wide.run(20);
  huge.run(1 << 30);
  EXPECT_EQ(huge.strength, wide.strength);
  EXPECT_LE(huge.scratch.box.size(), wide.pixels.size());
}

// The k-th smallest usable value of the box, k = (n + 1)/2, for boxes of
// narrow and of wide value ranges, with unusable pixels left out.
TEST(StrongPixels, NodeMedianIsTheLowerMiddleOfTheUsableValues) {
  std::mt19937 rng(5);
  struct Case {
    int32_t range;
    int unusable;
  };
  for (const Case c : {Case{20, 0}, Case{20, 7}, Case{400, 1}, Case{511, 0}, Case{512, 0},
                       Case{100000, 0}, Case{2000000000, 4}, Case{20, 42}, Case{20, 43}}) {
    SCOPED_TRACE(testing::Message() << c.range << " " << c.unusable);
    Frame f(16, 16, 0);
    std::uniform_int_distribution<int32_t> value(0, c.range);
    for (int32_t& v : f.pixels) v = value(rng);
    // The box of node (2, 2): pixels 5..11 in x and y.
    std::vector<int32_t> box;
    int left = c.unusable;
    for (int32_t y = 5; y <= 11; ++y)
      for (int32_t x = 5; x <= 11; ++x) {
        if (left-- > 0) f.v(x, y) = -3;
        if (f.v(x, y) >= 0) box.push_back(f.v(x, y));
      }
    f.run(3);
    if (box.size() < 7) {
      EXPECT_EQ(f.scratch.grid.at(2, 2), kNoMedian);
      continue;
    }
    std::sort(box.begin(), box.end());
    EXPECT_EQ(f.scratch.grid.at(2, 2), static_cast<float>(box[(box.size() + 1) / 2 - 1]));
  }
}

// A segment of three rows between node rows 4 and 8 has no node inside it:
// none of its pixels can be given a strength, nor can pixels outside
// every segment.
TEST(StrongPixels, NoNodeInsideTheSegmentGivesNoStrength) {
  Frame f(20, 12, 10);
  f.v(10, 6) = 1000;
  f.run(3, {{1, 20, 5, 7}});
  for (int32_t y = 1; y <= 12; ++y)
    for (int32_t x = 1; x <= 20; ++x) ASSERT_EQ(f.s(x, y), -3) << x << "," << y;
  // Rows 4..7 hold node row 4 (4 rows of pixels; row 4 itself is a node).
  f.run(3, {{1, 20, 4, 7}});
  EXPECT_EQ(f.s(10, 6), 127);
  EXPECT_EQ(f.s(10, 3), -3);
}

// A flat background of 1000 with everything from column 103 on unusable:
// the nodes of column 104 have too few values for a median. Pixels 101 and
// 102 must take their background from the nodes that have one, not count
// the others as 0 (which made them a long column of strong pixels).
TEST(StrongPixels, NodeWithoutMedianIsLeftOut) {
  Frame f(120, 40, 1000);
  for (int32_t y = 1; y <= 40; ++y)
    for (int32_t x = 103; x <= 120; ++x) f.v(x, y) = -3;
  f.run(2);
  for (int32_t y = 1; y <= 40; ++y) {
    for (int32_t x = 1; x <= 120; ++x) ASSERT_EQ(f.s(x, y), x <= 102 ? 0 : -3) << x << "," << y;
  }
  StrongSpotScratch s;
  StrongSpotResult r;
  const std::vector<Rect> seg{{1, 120, 1, 40}};
  const std::vector<std::array<float, 9>> q{{0.1f, 0, 0, 0, 0.1f, 0, -6, -2, 100}};
  strongspot(seg, 120, 40, CorrectionTables::zero(120, 40), q, {5.0f, 1, 100, {0, 0, 1}},
             f.strength, s, r);
  EXPECT_EQ(r.NSTRONG, 0);
  EXPECT_TRUE(r.spots.empty());
}

}  // namespace
}  // namespace zirp
