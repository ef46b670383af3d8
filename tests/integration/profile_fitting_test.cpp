// Background limits against Poisson probabilities computed here (log-gamma,
// long double), background planes and profile terms planted exactly,
// summation by hand, and profile fitting over seeded noisy copies of a
// planted reflection (spot_fixture.hpp): mean against the planted photons,
// normalised errors against the reported variances.
#include "integration/profile_fitting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "integration/background_range.hpp"
#include "planted_reflection.hpp"

namespace zirp {
namespace {

// Limits of a Poisson mean m = idx/10 from its probabilities.
std::array<int, 2> poisson_limits(int idx) {
  const long double m = idx / 10.0L;
  const long double p = idx <= 85 ? 0.00001L : 0.0002L;
  int lo = -1, hi = -1;
  long double cdf = 0;
  for (int k = 0; hi < 0; ++k) {
    cdf += std::exp(k * std::log(m) - m - std::lgamma(k + 1.0L));
    if (lo < 0 && cdf >= 0.0002L) lo = k;
    if (1.0L - cdf < p) hi = k;
  }
  return {lo, hi};
}

TEST(BackgroundTables, EqualPoissonLimitsAtEveryEntry) {
  const BackgroundTables& t = background_tables();
  for (int idx = 1; idx <= kBackgroundTableSize; ++idx) {
    const std::array<int, 2> ref = poisson_limits(idx);
    EXPECT_EQ(t.minlim[idx - 1], ref[0]) << idx;
    EXPECT_EQ(t.maxlim[idx - 1], ref[1]) << idx;
  }
  const int rows[][3] = {{1, 0, 3},   {10, 0, 8},   {85, 0, 23},
                         {86, 1, 21}, {150, 3, 30}, {300, 13, 51}};
  for (const auto& r : rows) {
    EXPECT_EQ(t.minlim[r[0] - 1], r[1]) << r[0];
    EXPECT_EQ(t.maxlim[r[0] - 1], r[2]) << r[0];
  }
}

TEST(Bkgdom, LimitsAndMeans) {
  struct Case {
    std::vector<int32_t> counts;
    BackgroundRange expect;
  };
  const int32_t hi2 = poisson_limits(2)[1];  // limits of a mean of 0.2
  const Case cases[] = {
      {{1, 2, 3, 4}, {0.0f, 0, 2, 0}},                    // fewer than 5 counts
      {std::vector<int32_t>(9, 30), {30.0f, 13, 51, 9}},  // entry 300
      // Median 0 keeps 0..2 (mean 1/6), then entry 2 takes the 3 in.
      {{0, 0, 3, 0, 0, 1, 0}, {4.0f / 7, 0, hi2, 7}},
      // A negative median keeps 0..2 in both passes (no count inside).
      {std::vector<int32_t>(8, -5), {0.0f, 0, 2, 0}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> v = c.counts;
    const BackgroundRange r = bkgdom(v);
    EXPECT_FLOAT_EQ(r.mean, c.expect.mean);
    EXPECT_EQ(r.lo, c.expect.lo);
    EXPECT_EQ(r.hi, c.expect.hi);
    EXPECT_EQ(r.nused, c.expect.nused);
  }

  // Poisson backgrounds with a few strong pixels: the strong pixels fall
  // outside, the mean is the background's; above 30 the limits are
  // mean + 2 -+ 3.54 sqrt(mean).
  std::mt19937 gen(17);
  for (double mu : {7.3, 100.0}) {
    std::poisson_distribution<int32_t> pd(mu);
    std::vector<int32_t> v(400);
    for (int32_t& x : v) x = pd(gen);
    for (int k = 0; k < 12; ++k) v[k * 30] = 600 + k;
    const BackgroundRange r = bkgdom(v);
    EXPECT_NEAR(r.mean, mu, 0.05 * mu);
    EXPECT_GE(r.nused, 380);
    EXPECT_LT(r.hi, 600);
    if (mu > 30) {
      EXPECT_NEAR(r.hi - r.lo, 2 * 3.54 * std::sqrt(mu), 2.0);
      EXPECT_NEAR(0.5 * (r.lo + r.hi), mu + 2, 1.5);
    }
  }
}

// Box pixels of a (2r+1)^2 grid of u, v with values d(u, v, g).
template <class F>
std::vector<BoxPixel> box_of(int r, F d) {
  std::vector<BoxPixel> box;
  for (int v = -r; v <= r; ++v)
    for (int u = -r; u <= r; ++u) {
      BoxPixel b;
      b.u = float(u);
      b.v = float(v);
      b.g = std::exp(-0.5f * (u * u + v * v));
      b.d = d(u, v, double(b.g));
      b.f = 0.1f * b.g;
      box.push_back(b);
    }
  return box;
}

std::vector<double> ds(const std::vector<BoxPixel>& box) {
  std::vector<double> d;
  for (const BoxPixel& b : box) d.push_back(b.d);
  return d;
}

TEST(Estbkg, PlaneProfileTermAndSmallLists) {
  // A planted plane is the background exactly.
  const std::vector<BoxPixel> plane =
      box_of(3, [](int u, int v, double) { return 60.0 + 3 * u - 2 * v; });
  std::vector<double> b(plane.size());
  BackgroundFit fit = estbkg(1.0f, ds(plane), plane, b);
  EXPECT_EQ(fit.nbused, 49);
  EXPECT_NEAR(fit.bmean, 60.0, 1e-9);
  for (size_t i = 0; i < plane.size(); ++i) EXPECT_NEAR(b[i], plane[i].d, 1e-9) << i;

  // Fewer than 10 background pixels: no slope, every pixel max(0, mean).
  const std::vector<BoxPixel> small =
      box_of(1, [](int u, int v, double) { return 60.0 + 3 * u - 2 * v; });
  b.assign(small.size(), -1);
  fit = estbkg(1.0f, ds(small), small, b);
  EXPECT_EQ(fit.nbused, 9);
  for (double x : b) EXPECT_NEAR(x, 60.0, 1e-9);

  // A strong reflection-shaped term over a flat 40 (more than 14 background
  // pixels, more than 3 above twice the limit): the fit takes it out.
  const std::vector<BoxPixel> peak = box_of(5, [](int, int, double g) { return 40.0 + 300.0 * g; });
  b.assign(peak.size(), -1);
  fit = estbkg(1.0f, ds(peak), peak, b);
  EXPECT_GT(fit.nbused, 100);
  for (double x : b) EXPECT_NEAR(x, 40.0, 0.05);
  // A dip of that shape, with four strong corner pixels: its coefficient
  // would be negative and is taken as 0, so the background is the flat
  // mean of the background pixels, below 40 (with -30 it would be 40).
  std::vector<BoxPixel> dip = box_of(5, [](int, int, double g) { return 40.0 - 30.0 * g; });
  for (size_t k : {size_t(0), size_t(10), size_t(110), size_t(120)}) dip[k].d = 1000.0;
  b.assign(dip.size(), -1);
  fit = estbkg(1.0f, ds(dip), dip, b);
  EXPECT_GT(fit.nbused, 100);
  for (double x : b) EXPECT_NEAR(x, b[0], 1e-9);
  EXPECT_LT(b[0], 39.5);
  EXPECT_GT(b[0], 38.0);

  // Lists too short, no gain.
  const std::vector<double> five(5, 10.0);
  EXPECT_EQ(estbkg(1.0f, five, plane, b).nbused, 0);
  EXPECT_EQ(estbkg(0.0f, ds(plane), plane, b).nbused, 0);
}

TEST(Summation, PlainSumAndExactFit) {
  std::vector<BoxPixel> box(5);
  const double d[5] = {10, 20, 30, 5, 50};
  const float f[5] = {0.2f, 0.5f, 0.3f, 0.1f, 0.0f};
  for (int k = 0; k < 5; ++k) box[k].d = d[k], box[k].f = f[k];
  const std::vector<double> b = {4, 4, 4, -1, 4};  // pixel 4: B < 0, pixel 5: F = 0
  // I = 6 + 16 + 26; VB = 4 * 2 / 10; V = 3^2 VB + (12 + 48) 2.
  const SummationResult s = summation(false, box, b, 4.0, 10, 2.0f);
  EXPECT_FLOAT_EQ(s.i, 48.0f);
  EXPECT_FLOAT_EQ(s.pobs, 1.0f);
  EXPECT_FLOAT_EQ(s.v, 127.2f);

  // Data exactly B + I f: the fit returns I.
  for (int k = 0; k < 3; ++k) box[k].d = 4 + 37.5 * f[k];
  const SummationResult t = summation(true, box, b, 4.0, 10, 2.0f);
  EXPECT_NEAR(t.i, 37.5, 1e-4);
  EXPECT_NEAR(t.res, 0.0, 1e-6);

  EXPECT_EQ(summation(true, box, b, 4.0, 0, 2.0f).v, 0.0f);  // no background pixel
}

// A planted reflection for the fitting tests: photons, widths (degrees),
// background (photons per pixel), grid half-size n and the profile range
// as a multiple of sqrt(w1^2 + w2^2) (the pipeline takes 6 on its default
// grid of n = 4; finer grids sample the profile well enough for the
// planted photons to come back within a few per cent).
struct FitConfig {
  double photons, w1, w2, bkg;
  int32_t n;
  double range_factor;
};

// The reflection (rho 0.3) on 17 x 17 records, gain 10 (so that the
// noise-free image keeps a tenth of a photon), a random dark table, and its
// average profile made as the pipeline makes it: pix2ewald of three strong
// noise-free copies at other places, then addprof with CUT= 2.
struct FitSetup {
  test::Detector d;
  test::Spot spot;
  FitConfig cfg;
  float prange = 0;
  float gain = 10.0f;
  std::vector<double> mu;  // expected photons per pixel
  std::vector<int32_t> dark;
  std::vector<HklRecord> records;
  Mat3 frame{};
  std::vector<float> profile;    // restricted to its signal region
  std::array<float, 3> shape{};  // widths and correlation of the average

  explicit FitSetup(const FitConfig& c) : spot{80.3, 70.6, c.photons, c.w1, c.w2, 0.3}, cfg(c) {
    prange = float(c.range_factor * std::hypot(c.w1, c.w2));
    mu = test::expected_photons(d, {spot}, c.bkg, 0, 0, 9);
    std::mt19937 gen(5);
    std::uniform_int_distribution<int32_t> dk(10, 30);
    dark.resize(mu.size());
    for (int32_t& x : dark) x = dk(gen);
    records = test::square_records(80, 71, 8);
    const test::V3 h = test::sub(d.beam_to(spot.x, spot.y), d.s0);
    frame = diffgeo(test::f3(d.s0), float(d.qx), float(d.qy), float(d.orgx), float(d.orgy),
                    float(d.f), d.ed_f(), test::f3(h))
                .frame;
    const CorrectionTables zero = CorrectionTables::zero(d.nx, d.ny);
    std::vector<float> slots;
    for (const auto& at : {std::array<double, 2>{60.4, 50.3}, {100.2, 90.6}, {120.7, 40.2}}) {
      const test::Planted strong({at[0], at[1], 20000.0, c.w1, c.w2, 0.3}, c.bkg, 0, 0, 9);
      std::vector<float> slot;
      strong.profile(zero, prange, c.n, slot);
      slots.insert(slots.end(), slot.begin(), slot.end());
    }
    const int32_t ng = (2 * c.n + 1) * (2 * c.n + 1);
    std::vector<float> avg(2 * ng);
    shape = addprof(prange, c.n, ng, 3, slots, 0.02f, avg).w;
    profile.assign(avg.begin() + ng, avg.end());
  }
  // dark + gain x photons on the records (expected, or drawn).
  std::vector<int32_t> image(std::mt19937* gen) const {
    std::vector<int32_t> im(mu.size(), 0);
    for (const HklRecord& r : records) {
      const size_t i = (r[3] - 1) + size_t(d.nx) * (r[4] - 1);
      const double k = gen ? std::poisson_distribution<int32_t>(mu[i])(*gen) : mu[i];
      im[i] = dark[i] + int32_t(std::lround(gain * k));
    }
    return im;
  }
  ReflectionIntensity fit(const std::vector<int32_t>& im, bool profile_fitting,
                          std::span<const HklRecord> rec) const {
    const CorrectionTables zero = CorrectionTables::zero(d.nx, d.ny);
    return estint(rec, 3.0f, gain, d.qedsl(), frame, d.nx, im, dark, zero, prange, shape, cfg.n,
                  profile, profile_fitting);
  }
  ReflectionIntensity fit(const std::vector<int32_t>& im, bool profile_fitting) const {
    return fit(im, profile_fitting, records);
  }
};

TEST(Estint, UnbiasedWithVariancesThatMatchTheScatter) {
  // A compact spot (sigma about one pixel) on a low background, and a wide
  // one on a higher background.
  for (const FitConfig& c :
       {FitConfig{400, 0.08, 0.07, 2, 6, 4.0}, FitConfig{1000, 0.15, 0.12, 8, 8, 3.4}}) {
    SCOPED_TRACE(c.photons);
    const FitSetup s(c);
    const ReflectionIntensity ref = s.fit(s.image(nullptr), true);
    ASSERT_GT(ref.v, 0.0f);
    EXPECT_NEAR(ref.xobs, s.spot.x, 0.1);
    EXPECT_NEAR(ref.yobs, s.spot.y, 0.1);
    EXPECT_GT(ref.corr, 0.8f);
    const double noise_free = ref.i / (s.gain * ref.pobs);

    std::mt19937 gen(2024);
    const int copies = 2000;
    std::vector<double> i, v;
    double ratio = 0;
    for (int k = 0; k < copies; ++k) {
      const ReflectionIntensity r = s.fit(s.image(&gen), true);
      ASSERT_GT(r.v, 0.0f);
      ratio += r.i / (s.gain * r.pobs);
      i.push_back(r.i);
      v.push_back(r.v);
    }
    ratio /= copies;
    const double mean_i = std::accumulate(i.begin(), i.end(), 0.0) / copies;
    EXPECT_NEAR(ratio / noise_free, 1.0, 0.01);
    EXPECT_NEAR(ratio / c.photons, 1.0, 0.03);
    double ss = 0;
    for (int k = 0; k < copies; ++k) ss += (i[k] - mean_i) * (i[k] - mean_i) / v[k];
    const double sd = std::sqrt(ss / (copies - 1));
    EXPECT_GT(sd, 0.85);
    EXPECT_LT(sd, 1.15);
  }
}

TEST(Estint, ProfileFittingBeatsSummationOnWeakReflections) {
  const FitSetup s({30, 0.08, 0.07, 2, 6, 4.0});
  std::mt19937 gen(99);
  double vfit = 0, vsum = 0;
  int nfit = 0, nsum = 0;
  for (int c = 0; c < 400; ++c) {
    const std::vector<int32_t> im = s.image(&gen);
    const ReflectionIntensity f = s.fit(im, true), p = s.fit(im, false);
    if (f.v > 0) vfit += f.v, ++nfit;
    if (p.v > 0) vsum += p.v, ++nsum;
  }
  ASSERT_GT(nfit, 350);
  ASSERT_GT(nsum, 350);
  EXPECT_LT(vfit / nfit, 0.8 * vsum / nsum);
}

TEST(Estint, UnmeasurableReflections) {
  const FitSetup s({400, 0.08, 0.07, 2, 6, 4.0});
  const std::vector<int32_t> im = s.image(nullptr);
  const CorrectionTables zero = CorrectionTables::zero(s.d.nx, s.d.ny);
  auto run = [&](float prange, int32_t n, std::array<float, 3> w, std::span<const HklRecord> rec,
                 bool fit = true) {
    return estint(rec, 3.0f, s.gain, s.d.qedsl(), s.frame, s.d.nx, im, s.dark, zero, prange, w, n,
                  s.profile, fit);
  };
  const std::span<const HklRecord> all(s.records);
  const std::array<float, 3> w = s.shape;
  // Invalid range, grid, width; no records; five box pixels (17 x 17
  // records, the middle row's five central pixels).
  for (const ReflectionIntensity& r :
       {run(0.0f, 6, w, all), run(s.prange, -1, w, all), run(s.prange, 6, {0.0f, w[1], w[2]}, all),
        run(s.prange, 6, w, all.first(0)), run(s.prange, 6, w, all.subspan(17 * 8 + 6, 5))}) {
    EXPECT_EQ(r.v, 0.0f);
    EXPECT_EQ(r.i, 0.0f);
    EXPECT_EQ(r.pobs, 0.0f);
  }
  EXPECT_EQ(run(0.0f, 6, w, all).maxc, 0);
  EXPECT_GT(run(s.prange, 6, w, all.subspan(17 * 8 + 6, 5)).maxc, 0);
  // A correlation of 0.99 is used as 0.95.
  const ReflectionIntensity a = run(s.prange, 6, {w[0], w[1], 0.99f}, all);
  const ReflectionIntensity b = run(s.prange, 6, {w[0], w[1], 0.95f}, all);
  EXPECT_GT(a.v, 0.0f);
  EXPECT_EQ(a.i, b.i);
  EXPECT_EQ(a.v, b.v);
  // Without profile fitting the intensity is the plain sum over the pixels
  // of the signal region, here near the planted 400 photons.
  const ReflectionIntensity sum = run(s.prange, 6, w, all, false);
  EXPECT_NEAR(sum.i / s.gain, 400.0, 40.0);
}

}  // namespace
}  // namespace zirp
