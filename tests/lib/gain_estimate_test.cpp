// Gain estimate against seeded Poisson images of known gain, and the box
// map against a plain double-precision computation in the test (box
// variance over mean, median/MAD cut by sorting, median of the accepted
// neighbours by sorting).
#include "lib/gain_estimate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "lib/fatal.hpp"
#include "test_support.hpp"

namespace zirp {
namespace {

struct Image {
  int32_t nx = 0, ny = 0;
  std::vector<int32_t> dark, pix;
  int32_t& at(int32_t x, int32_t y) { return pix[(x - 1) + static_cast<size_t>(nx) * (y - 1)]; }
};

// Dark level 20..40 per pixel plus gain times a Poisson count of mean
// lambda(x, y), rounded to whole pixel-value units.
template <class Lambda>
Image poisson_image(int32_t nx, int32_t ny, double gain, Lambda lambda, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int32_t> dark(20, 40);
  Image im{nx, ny, std::vector<int32_t>(size_t(nx) * ny), std::vector<int32_t>(size_t(nx) * ny)};
  for (int32_t y = 1; y <= ny; ++y)
    for (int32_t x = 1; x <= nx; ++x) {
      const size_t i = (x - 1) + size_t(nx) * (y - 1);
      im.dark[i] = dark(gen);
      std::poisson_distribution<int32_t> p(lambda(x, y));
      im.pix[i] = im.dark[i] + static_cast<int32_t>(std::lround(gain * p(gen)));
    }
  return im;
}

// Adds a Gaussian spot of `photons` photons (sigma 0.5 pixel) at (cx, cy).
void plant_spot(Image& im, double gain, int32_t cx, int32_t cy, double photons) {
  for (int32_t y = cy - 4; y <= cy + 4; ++y)
    for (int32_t x = cx - 4; x <= cx + 4; ++x) {
      const double r2 = double(x - cx) * (x - cx) + double(y - cy) * (y - cy);
      const double n = photons * std::exp(-r2 / (2 * 0.25)) / (2 * M_PI * 0.25);
      im.at(x, y) += static_cast<int32_t>(std::lround(gain * n));
    }
}

// Plain reference of the box map after the cut: ratio of every box with at
// least two usable pixels, positive mean and positive spread; cut at
// median-based mean + 6 sd of the values within 3 * 1.4826 MAD of the median.
std::vector<double> reference_cut_map(const Image& im, const PixelRegion& r, int g, int h) {
  const int bx = 2 * g + 1, by = 2 * h + 1;
  const int nbxb = (r[1] - r[0]) / bx + 1, nbyb = (r[3] - r[2]) / by + 1;
  std::vector<double> map(size_t(nbxb) * nbyb, -1.0), list;
  for (int row = 0; row < (r[3] - r[2] + 1) / by; ++row)
    for (int c = 0; c < (r[1] - r[0] + 1) / bx; ++c) {
      std::vector<double> d;
      for (int y = r[2] + row * by; y < r[2] + (row + 1) * by; ++y)
        for (int x = r[0] + c * bx; x < r[0] + (c + 1) * bx; ++x) {
          const size_t i = (x - 1) + size_t(im.nx) * (y - 1);
          if (im.pix[i] >= 0) d.push_back(double(im.pix[i]) - im.dark[i]);
        }
      if (d.size() < 2) continue;
      double mean = 0, ss = 0;
      for (double v : d) mean += v;
      mean /= d.size();
      for (double v : d) ss += (v - mean) * (v - mean);
      if (mean <= 0 || ss <= 0) continue;
      map[size_t(row) * nbxb + c] = ss / (d.size() - 1) / mean;
      list.push_back(map[size_t(row) * nbxb + c]);
    }
  double cut = -1;
  if (list.size() >= 2) {
    std::vector<double> s = list;
    std::sort(s.begin(), s.end());
    const double med = s[(s.size() + 1) / 2 - 1];
    std::vector<double> dev;
    for (double v : s) dev.push_back(std::abs(v - med));
    std::sort(dev.begin(), dev.end());
    const double lim = 3 * 1.4826 * dev[(dev.size() + 1) / 2 - 1];
    double n = 0, sum = 0, ss = 0;
    for (double v : s)
      if (std::abs(v - med) <= lim) ++n, sum += v;
    for (double v : s)
      if (std::abs(v - med) <= lim) ss += (v - sum / n) * (v - sum / n);
    cut = sum / n + 6 * std::sqrt(ss / (n - 1));
  }
  for (double& v : map)
    if (v > cut) v = -1;
  return map;
}

// Median of the accepted boxes within g columns and h rows.
std::vector<double> reference_smoothed(const std::vector<double>& cut, int nbxb, int nbyb, int g,
                                       int h) {
  std::vector<double> out(cut.size(), -1.0);
  for (int j = 0; j < nbyb; ++j)
    for (int i = 0; i < nbxb; ++i) {
      std::vector<double> w;
      for (int jj = std::max(0, j - h); jj <= std::min(nbyb - 1, j + h); ++jj)
        for (int ii = std::max(0, i - g); ii <= std::min(nbxb - 1, i + g); ++ii)
          if (cut[size_t(jj) * nbxb + ii] > 0) w.push_back(cut[size_t(jj) * nbxb + ii]);
      if (w.empty()) continue;
      std::sort(w.begin(), w.end());
      out[size_t(j) * nbxb + i] = w[(w.size() + 1) / 2 - 1];
    }
  return out;
}

TEST(Gainseg, RecoversTheGainOfPoissonImagesFlatAndSloped) {
  struct Case {
    double gain;
    bool sloped;
  };
  for (const Case& c : {Case{1.0, false}, Case{2.5, false}, Case{1.0, true}, Case{2.5, true}}) {
    auto lambda = [&](int32_t x, int32_t y) { return c.sloped ? 30.0 + 0.15 * x + 0.1 * y : 60.0; };
    const Image im = poisson_image(225, 218, c.gain, lambda, c.sloped ? 11u : 5u);
    const PixelRegion region{4, 220, 3, 216};  // 31 x 30 measured boxes of 7 x 7
    std::vector<float> map(31 * 31 + 5, 7.0f);
    const GainEstimate e = gainseg(im.nx, im.ny, im.dark, im.pix, region, 3, 3, map);
    SCOPED_TRACE(c.gain);
    SCOPED_TRACE(c.sloped);
    EXPECT_NEAR(e.gain / c.gain, 1.0, 0.03);
    EXPECT_GE(e.ngood, 31 * 30 - 5);
    EXPECT_LE(e.ngood, 31 * 30);
    // The last map row holds no measured box but takes its neighbours' median.
    for (size_t i = 0; i < 31 * 31; ++i) EXPECT_NEAR(map[i] / c.gain, 1.0, 0.3) << i;
    for (size_t i = 31 * 31; i < map.size(); ++i) EXPECT_EQ(map[i], -1.0f);
  }
}

TEST(Gainseg, DropsTheBoxOfAPlantedSpotAndMapsTheMedianOfItsNeighbours) {
  auto lambda = [](int32_t, int32_t) { return 40.0; };
  Image im = poisson_image(120, 100, 1.0, lambda, 23u);
  const PixelRegion region{1, 117, 1, 99};  // G = 2, H = 1: 23 x 33 boxes of 5 x 3
  const int g = 2, h = 1, nbxb = 24, nbyb = 33;
  std::vector<float> map(nbxb * nbyb);
  const GainEstimate plain = gainseg(im.nx, im.ny, im.dark, im.pix, region, g, h, map);

  plant_spot(im, 1.0, 1 + 5 * 9 + 2, 1 + 3 * 14 + 1, 3000.0);  // box (9, 14)
  const GainEstimate spot = gainseg(im.nx, im.ny, im.dark, im.pix, region, g, h, map);
  EXPECT_EQ(spot.ngood, plain.ngood - 1);
  EXPECT_NEAR(spot.gain, 1.0, 0.03);

  const std::vector<double> cut = reference_cut_map(im, region, g, h);
  ASSERT_EQ(cut[14 * nbxb + 9], -1.0);  // the spot's box is cut
  const std::vector<double> ref = reference_smoothed(cut, nbxb, nbyb, g, h);
  int accepted = 0;
  for (double v : cut) accepted += v > 0;
  EXPECT_EQ(spot.ngood, accepted);
  for (size_t i = 0; i < ref.size(); ++i) {
    if (ref[i] < 0)
      EXPECT_EQ(map[i], -1.0f) << i;
    else
      EXPECT_NEAR(map[i], ref[i], 1e-4 * ref[i]) << i;
  }

  // The box pass alone leaves the cut map and lists every valid ratio.
  std::vector<float> box_map(nbxb * nbyb), ratios(nbxb * nbyb);
  const BoxPassResult pass = box_pass(im.nx, im.ny, im.dark, im.pix, region, g, h, box_map, ratios);
  EXPECT_EQ(pass.nratio, 23 * 33);
  EXPECT_EQ(pass.ngood, spot.ngood);
  for (size_t i = 0; i < cut.size(); ++i) EXPECT_NEAR(box_map[i], cut[i], 1e-4) << i;
}

TEST(Gainseg, SmallRegionsAndInvalidBoxes) {
  // Boxes of 3 x 3 on a 12 x 3 region (four boxes in one row): box 0 has no
  // usable pixel, box 1 a single one, box 2 equals the dark level (mean 0),
  // box 3 is constant (no spread).
  Image im{12, 3, std::vector<int32_t>(36, 10), std::vector<int32_t>(36, 0)};
  for (int32_t y = 1; y <= 3; ++y)
    for (int32_t x = 1; x <= 12; ++x) {
      int32_t& v = im.at(x, y);
      v = x <= 3 ? -3 : x <= 6 ? (x == 5 && y == 2 ? 50 : -3) : x <= 9 ? 10 : 25;
    }
  std::vector<float> box_map(4), ratios(4);
  const BoxPassResult pass = box_pass(12, 3, im.dark, im.pix, {1, 12, 1, 3}, 1, 1, box_map, ratios);
  EXPECT_EQ(pass.nratio, 0);
  EXPECT_EQ(box_map, std::vector<float>(4, -1.0f));

  struct Case {
    PixelRegion region;
    int32_t g, h, ngain;
    int32_t mapped;  // NBXB * NBYB
  };
  // 10 x 10 with boxes of 7 x 7: a 2 x 2 map, one measured box; a single
  // 7 x 7 box; negative half-widths measure nothing.
  const Case cases[] = {
      {{3, 12, 5, 14}, 3, 3, 6, 4}, {{1, 7, 1, 7}, 3, 3, 1, 1}, {{1, 20, 1, 20}, -1, 3, 3, 0}};
  const Image noisy = poisson_image(
      30, 30, 2.0, [](int32_t, int32_t) { return 50.0; }, 3u);
  for (const Case& c : cases) {
    std::vector<float> map(c.ngain, 5.0f);
    const GainEstimate e = gainseg(30, 30, noisy.dark, noisy.pix, c.region, c.g, c.h, map);
    EXPECT_EQ(e.ngood, 0);
    EXPECT_EQ(e.gain, 0.0f);
    EXPECT_EQ(map, std::vector<float>(c.ngain, -1.0f));
    if (c.g >= 0) {
      const BoxLayout l = box_layout(c.region, c.g, c.h);
      EXPECT_EQ(l.map_size(), c.mapped);
      EXPECT_EQ(l.measured_columns * l.measured_rows, 1);
    }
  }
}

TEST(GainsegDeathTest, CapacityIsTheNumberOfMapBoxes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Image im = poisson_image(
      30, 30, 1.0, [](int32_t, int32_t) { return 50.0; }, 9u);
  const PixelRegion region{1, 28, 1, 21};  // 4 x 3 boxes of 7 x 7
  std::vector<float> exact(12);
  const GainEstimate e = gainseg(30, 30, im.dark, im.pix, region, 3, 3, exact);
  EXPECT_GT(e.ngood, 1);
  EXPECT_NEAR(e.gain, 1.0, 0.2);
  auto one_short = [&] {
    std::vector<float> small(11);
    gainseg(30, 30, im.dark, im.pix, region, 3, 3, small);
  };
  EXPECT_EXIT((test::stdout_to_stderr(), one_short()), testing::ExitedWithCode(kFatalStatus),
              "^  !!! ERROR !!! ASSERT VIOLATION:: GAINSEG\n");
}

}  // namespace
}  // namespace zirp
