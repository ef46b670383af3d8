// Pixel classes against a brute-force window computation per pixel (sums
// recomputed from scratch for every window) and a hand-worked single spot.
#include "integration/pixel_classes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace zirp {
namespace {

struct Frame {
  int32_t nx, ny;
  std::vector<float> gain;
  std::vector<int32_t> dark, pix;
};

// Poisson background with a few spots, unusable pixels, pixels without a
// gain and, with `huge`, 5 % of huge values (the squares of a few of them
// overflow 64 bits within one window: the sums must stay exact).
Frame random_frame(int32_t nx, int32_t ny, unsigned seed, bool huge = true) {
  std::mt19937 gen(seed);
  Frame f{nx, ny, std::vector<float>(size_t(nx) * ny), std::vector<int32_t>(size_t(nx) * ny),
          std::vector<int32_t>(size_t(nx) * ny)};
  std::uniform_real_distribution<float> gain(0.7f, 1.6f);
  std::uniform_int_distribution<int32_t> dark(-5, 30);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::poisson_distribution<int32_t> bkg(25.0);
  for (size_t i = 0; i < f.pix.size(); ++i) {
    f.gain[i] = u(gen) < 0.03 ? -1.0f : gain(gen);
    f.dark[i] = dark(gen);
    f.pix[i] = f.dark[i] + bkg(gen);
    const double r = u(gen);
    if (r < 0.04)
      f.pix[i] = -3;
    else if (huge && r < 0.09)
      f.pix[i] = 2000000000;
  }
  for (int s = 0; s < 6; ++s) {
    const int32_t cx = 1 + gen() % nx, cy = 1 + gen() % ny;
    for (int32_t y = std::max(1, cy - 3); y <= std::min(ny, cy + 3); ++y)
      for (int32_t x = std::max(1, cx - 3); x <= std::min(nx, cx + 3); ++x) {
        int32_t& v = f.pix[(x - 1) + size_t(nx) * (y - 1)];
        if (v >= 0)
          v += static_cast<int32_t>(800.0 *
                                    std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / 2.0));
      }
  }
  return f;
}

// Every centre's window summed afresh (exact integer sums).
std::vector<int8_t> brute_force(const Frame& f, int a, int b, float zcut, float dcut) {
  std::vector<int8_t> cls(f.pix.size());
  for (size_t i = 0; i < cls.size(); ++i) cls[i] = f.pix[i] < 0 ? -3 : 0;
  for (int cy = 1; cy <= f.ny - b; ++cy)
    for (int cx = 1; cx <= f.nx - a; ++cx) {
      const size_t p = (cx - 1) + size_t(f.nx) * (cy - 1);
      if (cls[p] != 0) continue;
      int64_t n = 0, s1 = 0;
      unsigned __int128 s2 = 0;
      for (int y = std::max(1, cy - b); y <= cy + b; ++y)
        for (int x = std::max(1, cx - a); x <= cx + a; ++x) {
          const size_t q = (x - 1) + size_t(f.nx) * (y - 1);
          if (f.pix[q] < 0) continue;
          const int64_t d = int64_t(f.pix[q]) - f.dark[q];
          ++n;
          s1 += d;
          s2 += static_cast<unsigned __int128>(d * d);
        }
      if (s1 <= 0 || n < 3) continue;
      const float g = f.gain[p];
      const float v = static_cast<float>(int64_t(f.pix[p]) - f.dark[p]);
      const float m = static_cast<float>((double(s1) - v) / double(n - 1));
      const float z = (g * m > 0 && v > m) ? (v - m) / std::sqrt(g * m) : 0.0f;
      const double mu = double(s1) / double(n);
      const double var =
          (static_cast<double>(s2) / double(n) - mu * mu) * double(n) / double(n - 1);
      if (double(dcut) * g * mu < var) cls[p] = z > zcut ? 2 : 1;
    }
  return cls;
}

TEST(Pixclas, EqualsBruteForceForEveryWindowShape) {
  PixclasWork work;  // one work area for every call
  const float zcut = 3.0f;
  for (const bool huge : {false, true}) {
    const Frame f = random_frame(41, 37, 4, huge);
    for (int a : {0, 1, 3, 7})
      for (int b : {0, 1, 3, 7}) {
        const int w = (2 * a + 1) * (2 * b + 1);
        const float dcut = w > 1 ? 1.0f + 3.0f * std::sqrt(4.0f / (w - 1)) : 1.0f;
        std::vector<int8_t> cls(f.pix.size(), 55);
        const PixelClassCounts c =
            pixclas(a, b, f.nx, f.ny, zcut, dcut, f.gain, f.dark, f.pix, cls, work);
        const std::vector<int8_t> ref = brute_force(f, a, b, zcut, dcut);
        EXPECT_EQ(cls, ref) << a << " " << b << " " << huge;
        int n0 = 0, ns = 0, n2 = 0;
        for (int8_t k : ref) n0 += k == 0, ns += k > 0, n2 += k == 2;
        EXPECT_EQ(c.nclass0, n0);
        EXPECT_EQ(c.nsig, ns);
        if (a > 0 && b > 0) {
          EXPECT_GT(n2, 10) << a << " " << b;  // the spots are found
        }
        if (a == 0 && b == 0) {
          EXPECT_EQ(ns, 0);
        }
      }
  }
}

TEST(Pixclas, WindowLargerThanTheImageLeavesClassesUntouched) {
  const Frame f = random_frame(9, 12, 8);
  PixclasWork work;
  for (auto [a, b] : {std::pair{5, 1}, std::pair{1, 6}, std::pair{-1, 1}}) {
    std::vector<int8_t> cls(f.pix.size(), 7);
    const PixelClassCounts c =
        pixclas(a, b, f.nx, f.ny, 3.0f, 2.0f, f.gain, f.dark, f.pix, cls, work);
    EXPECT_EQ(cls, std::vector<int8_t>(f.pix.size(), 7));
    EXPECT_EQ(c.nclass0, 0);
    EXPECT_EQ(c.nsig, 0);
  }
}

TEST(Pixclas, SingleBrightPixelAndAPixelWithoutGain) {
  // 7 x 7 of 100 counts, gain 1, one pixel of 200 at (4, 4); 3 x 3 windows.
  // The bright pixel's window: mean 111.1, variance 1111 > 2 * 111.1, and
  // z = 100 / sqrt(100) = 10: class 2. Its eight neighbours share that
  // window statistic but lie below the mean of the others: class 1. The
  // pixel (2, 2) has no gain (-1): its flat window passes the test (-200 < 0).
  Frame f{7, 7, std::vector<float>(49, 1.0f), std::vector<int32_t>(49, 0),
          std::vector<int32_t>(49, 100)};
  f.pix[3 + 7 * 3] = 200;
  f.gain[1 + 7 * 1] = -1.0f;
  std::vector<int8_t> cls(49);
  PixclasWork work;
  const PixelClassCounts c = pixclas(1, 1, 7, 7, 3.0f, 2.0f, f.gain, f.dark, f.pix, cls, work);
  for (int y = 1; y <= 7; ++y)
    for (int x = 1; x <= 7; ++x) {
      const int expected = (x == 4 && y == 4) ? 2
                           : (std::abs(x - 4) <= 1 && std::abs(y - 4) <= 1) || (x == 2 && y == 2)
                               ? 1
                               : 0;
      EXPECT_EQ(cls[(x - 1) + 7 * (y - 1)], expected) << x << "," << y;
    }
  EXPECT_EQ(c.nsig, 10);
  EXPECT_EQ(c.nclass0, 39);
}

}  // namespace
}  // namespace zirp
