// The running rule of the gain and background tables on the numbers worked
// out by hand, the scale of an image, and the table entries.
#include <gtest/gtest.h>

#include <vector>

#include "calibration/init_background.hpp"
#include "calibration/init_gain.hpp"
#include "calibration/init_running_sum.hpp"

namespace zirp {
namespace {

// A pixel's sum over counted images; `none` (0) is an image that gives it
// no value.
float run(const std::vector<float>& values) {
  float sum = kNoValueYet;
  for (size_t n = 0; n < values.size(); ++n) {
    const int32_t counted = static_cast<int32_t>(n);
    sum = values[n] > 0.0f ? add_to_running_sum(sum, values[n], counted)
                           : keep_running_mean(sum, keep_mean_factor(counted));
  }
  return sum;
}

TEST(RunningSum, WorkedNumbers) {
  struct Case {
    std::vector<float> values;  // 0: no value on that image
    float sum;
  };
  const Case cases[] = {
      {{2.0f, 0.0f, 4.0f}, 8.0f},  // 2, 4 (scaled by 2/1), 8: 8/3, not 3
      {{0.0f, 0.0f, 6.0f}, 18.0f},  // first value on image 3 stands for three
      {{10.0f, 0.0f, 10.0f}, 30.0f},  // 10, 20, 30: mean 10
      {{0.0f, 0.0f, 12.0f}, 36.0f},
      {{0.0f, 0.0f, 0.0f}, -1.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(run(c.values), c.sum);
  EXPECT_EQ(gain_entry(8.0f / 3.0f), 2667);
  EXPECT_EQ(gain_entry(18.0f / 3.0f), 6000);
  EXPECT_EQ(keep_running_mean(-3.0f, 2.0f), -3.0f);
  EXPECT_EQ(add_to_running_sum(-3.0f, 5.0f, 2), -3.0f);
}

TEST(TableEntries, GainAndBackground) {
  EXPECT_EQ(gain_entry(2.5f), 2500);
  EXPECT_EQ(gain_entry(2000.0f), 1048576);
  EXPECT_EQ(gain_entry(1048.576f), 1048576);
  EXPECT_EQ(background_entry(0.004f), 0);
  EXPECT_EQ(background_entry(0.005f), 1);
  EXPECT_EQ(background_entry(12.345f), 1235);
  EXPECT_EQ(background_entry(-0.001f), -3);
  EXPECT_EQ(background_entry(21474836.48f), -3);
  EXPECT_EQ(background_entry(21474830.0f), 2147483008);
}

using Labels = std::vector<int32_t>;

// Two images of four pixels: a spot on pixel 2 of image 2, pixel 4 invalid
// on image 1; dark 10.
TEST(BackgroundImage, ScaleAndAccumulation) {
  const std::vector<int32_t> dark(4, 10);
  std::vector<float> bkg(4, -1.0f);
  const std::vector<int32_t> first = {30, 50, 70, -3};
  const ImageBackground a = add_background_image(first, dark, Labels{0, 0, 0, -3}, bkg, 0);
  EXPECT_EQ(a.SCALE, 1.0f);
  EXPECT_EQ(a.MSCALE, 0);
  EXPECT_FLOAT_EQ(a.COUNTS, 40.0f);
  EXPECT_EQ(bkg, (std::vector<float>{20, 40, 60, -1}));

  // Doubled values: SCALE 0.5 over pixels 1 and 3 (pixel 2 is a spot,
  // pixel 4 has no value yet).
  const std::vector<int32_t> second = {50, 999, 130, 90};
  const ImageBackground b = add_background_image(second, dark, Labels{0, 2, 0, 0}, bkg, 1);
  EXPECT_FLOAT_EQ(b.SCALE, 0.5f);
  EXPECT_EQ(b.MSCALE, 2);
  EXPECT_FLOAT_EQ(b.COUNTS, (40.0f + 120.0f + 80.0f) / 3.0f);
  // Pixel 2 keeps its mean; pixel 4's first value, 40, stands for both.
  EXPECT_EQ(bkg, (std::vector<float>{40, 80, 120, 80}));

  // An identical third image: SCALE 1 = A / (n B).
  const std::vector<int32_t> third = {30, 50, 70, 50};
  const ImageBackground c = add_background_image(third, dark, Labels{0, 0, 0, 0}, bkg, 2);
  EXPECT_FLOAT_EQ(c.SCALE, 1.0f);
  EXPECT_EQ(c.MSCALE, 4);
  EXPECT_EQ(bkg, (std::vector<float>{60, 120, 180, 120}));

  // A background pixel whose value falls below the dark adds nothing and is
  // not scaled; a negative pixel value is not background.
  const std::vector<int32_t> fourth = {5, -1, 70, 50};
  add_background_image(fourth, dark, Labels{0, 0, 0, 0}, bkg, 3);
  EXPECT_EQ(bkg[0], 60.0f);
  EXPECT_EQ(bkg[1], 120.0f);
}

}  // namespace
}  // namespace zirp
