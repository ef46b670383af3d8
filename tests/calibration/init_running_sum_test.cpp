// The running rule of the gain and background tables on the numbers worked
// out by hand, the scale of an image, the accumulation of a block of pixels
// four at a time against the rule written out pixel by pixel, and the table
// entries.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "calibration/init_accumulate.hpp"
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

// One counted image (n images counted before it) taken into the running
// sums BKGTAB as the INIT image loop takes it, the whole image one block:
// its pixel codes from markspot's labels, its scale, its accumulation and
// the numbers of its table line.
ImageBackground add_background_image(const std::vector<int32_t>& image,
                                     const std::vector<int32_t>& dark, const Labels& LABELS,
                                     std::vector<float>& BKGTAB, int32_t n) {
  const size_t npix = BKGTAB.size();
  std::vector<int32_t> code(npix);
  std::vector<int8_t> counts(npix, -1);
  ImageBackground r;
  int64_t sum = 0, number = 0;
  for (size_t i = 0; i < npix; ++i) {
    code[i] = pixel_code(image[i], LABELS[i], false);
    if (code[i] >= 0) {
      sum += int64_t{code[i]} - dark[i];
      ++number;
    }
  }
  ScaleSums sums;
  if (n >= 1) sums.add(code.data(), dark.data(), BKGTAB.data(), npix);
  int64_t count = 0;
  r.SCALE = scale_of(std::span(&sums, 1), n, count);
  r.MSCALE = static_cast<int32_t>(count);
  accumulate(code.data(), nullptr, dark.data(), BKGTAB.data(), counts.data(), npix, n, r.SCALE,
             keep_mean_factor(n), nullptr);
  r.COUNTS = mean_counts(sum, number);
  return r;
}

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

// Blocks of 0 to 13 pixels (every remainder of four) with every kind of
// code, values on both sides of the dark current, sums with no value yet,
// untrusted, and positive over 16 orders of magnitude, invalid counts near
// their end: the accumulation
// and the next image's scale sums as the rule gives them, pixel by pixel
// (pixel i into partial sum i mod 4, the last n mod 4 into the first).
TEST(BackgroundImage, BlockAccumulationFollowsThePixelRule) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pick(0, 9), value(0, 40), dark_value(-5, 30);
  for (size_t n = 0; n <= 13; ++n) {
    for (int trial = 0; trial < 200; ++trial) {
      SCOPED_TRACE(testing::Message() << n << " pixels, trial " << trial);
      std::vector<int32_t> code(n), next(n), dark(n);
      std::vector<float> bkg(n);
      std::vector<int8_t> counts(n);
      auto a_code = [&] {
        const int k = pick(rng);
        return k < 6 ? value(rng)
                     : (k == 6 ? kKeepsMean : (k == 7 ? kKeepsMeanBelow : kAddsNothing));
      };
      for (size_t i = 0; i < n; ++i) {
        code[i] = a_code();
        next[i] = a_code();
        dark[i] = dark_value(rng);
        const int k = pick(rng);
        // Sums from 1e-7 to 3e9: their double sums depend on the order.
        bkg[i] = k < 2    ? -1.0f
                 : k == 2 ? -3.0f
                 : k == 3 ? 3.0e9f + static_cast<float>(value(rng)) * 256.0f
                 : k == 4 ? 1.1e-7f * static_cast<float>(value(rng))
                          : 0.37f * static_cast<float>(value(rng));
        counts[i] = static_cast<int8_t>(pick(rng) < 3 ? 127 : pick(rng) - 1);
      }
      const int32_t m = trial % 4;
      const float s = 0.83f, f = m >= 1 ? static_cast<float>(m + 1) / static_cast<float>(m) : 1.0f;

      std::vector<float> want_bkg = bkg;
      std::vector<int8_t> want_counts = counts;
      double A[4] = {0.0, 0.0, 0.0, 0.0};
      int64_t B = 0, number = 0;
      for (size_t i = 0; i < n; ++i) {
        float& b = want_bkg[i];
        if (code[i] >= 0) {
          const float d = static_cast<float>(int64_t{code[i]} - dark[i]) * s;
          if (d >= 0.0f) b = b == -1.0f ? static_cast<float>(m + 1) * d : (b > -1.0f ? b + d : b);
        } else if (code[i] == kKeepsMean || code[i] == kKeepsMeanBelow) {
          if (b > 0.0f) b *= f;
          if (code[i] == kKeepsMeanBelow && want_counts[i] < 127) ++want_counts[i];
        }
      }
      for (size_t i = 0; i < n; ++i) {
        if (next[i] < 0 || want_bkg[i] < 0.0f) continue;
        A[i < n - n % 4 ? i % 4 : 0] += want_bkg[i];
        B += int64_t{next[i]} - dark[i];
        ++number;
      }

      ScaleSums sums;
      accumulate(code.data(), next.data(), dark.data(), bkg.data(), counts.data(), n, m, s, f,
                 &sums);
      EXPECT_EQ(std::memcmp(bkg.data(), want_bkg.data(), n * sizeof(float)), 0);
      EXPECT_EQ(counts, want_counts);
      for (size_t k = 0; k < 4; ++k) EXPECT_EQ(sums.A[k], A[k]) << k;
      EXPECT_EQ(sums.B, B);
      EXPECT_EQ(sums.count, number);
    }
  }
}

}  // namespace
}  // namespace zirp
