// Merging into half-sets, the error model, the merging statistics, the
// Wilson plot and the alien test on small hand-made fixtures whose
// expected values are worked out here: the alternation of half-sets and
// what does not move it, the statistics' edge cases per shell, a known
// error model recovered from simulated half-set pairs, an exact Wilson
// line, and the alien limits.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "merging_fixture.hpp"
#include "scaling/half_sets.hpp"
#include "scaling/mcanalyze.hpp"

namespace zirp {
namespace {

using test::Obs;

void crystal(ScalingJob& job) { test::make_crystal(job, 19, {40, 50, 60, 90, 90, 90}, 20.0f, 3.0f); }

// Key position of (h, k, l) with its own Friedel sign.
int32_t position_of(const ScalingJob& job, const Hkl& h) {
  const Hklw u = usym(job.crystal.operators(), h);
  return key_number(job.keys, key64(job.keys.flag, u[0], u[1], u[2], u[3]));
}

int32_t shell_of(const ScalingJob& job, const Hkl& h) {
  return job.keys.shell[static_cast<size_t>(position_of(job, h) - 1)];
}

// Acentric reflections (all indices >= 1) of shell s, at most n.
std::vector<Hkl> in_shell(const ScalingJob& job, int32_t s, size_t n) {
  std::vector<Hkl> r;
  for (int32_t h = 1; h <= 13 && r.size() < n; ++h)
    for (int32_t k = 1; k <= 16 && r.size() < n; ++k)
      for (int32_t l = 1; l <= 20 && r.size() < n; ++l) {
        const int32_t p = position_of(job, {h, k, l});
        if (p > 0 && job.keys.shell[static_cast<size_t>(p - 1)] == s) r.push_back({h, k, l});
      }
  return r;
}

Hkl minus(const Hkl& h) { return {-h[0], -h[1], -h[2]}; }

TEST(HalfSets, ObservationsAlternateAndUnusableOnesDoNotCount) {
  ScalingJob job;
  crystal(job);
  const Hkl a{2, 3, 4}, b{3, 4, 5};
  // Image 1 is excluded; (1, 1, 0) lies below the resolution range.
  test::make_observations(job, 3,
                          {{0, a, 100, 10, 1},
                           {0, a, 999, 0, 1},     // SIGMA 0
                           {0, a, 999, 10, 0},    // Q 0
                           {1, a, 999, 10, 1},    // image excluded
                           {2, a, 200, 20, 2},
                           {2, {-2, 3, -4}, 300, 10, 1},  // a symmetry mate of a
                           {2, b, 50, 5, 1},
                           {2, minus(b), 70, 7, 1},  // b's Friedel mate: a key of its own
                           {2, {1, 1, 0}, 999, 1, 1}});
  job.alt[1].CHOICE = 0;
  const HalfSetTable t = merge_half_sets(job);
  const auto& ha = t.half[static_cast<size_t>(position_of(job, a) - 1)];
  EXPECT_EQ(ha[0].NOBS, 2);
  EXPECT_EQ(ha[1].NOBS, 1);
  EXPECT_DOUBLE_EQ(ha[0].I, (100.0 + 300.0) / 2.0);
  EXPECT_DOUBLE_EQ(ha[0].SIGMA, std::sqrt(100.0 + 100.0) / 2.0);
  EXPECT_DOUBLE_EQ(ha[1].I, 100.0);
  EXPECT_DOUBLE_EQ(ha[1].SIGMA, 10.0);
  // The next observation of a would go to half-set 2.
  EXPECT_EQ(t.marker[static_cast<size_t>(position_of(job, a) - 1)], 2);
  for (const Hkl& h : {b, minus(b)}) {
    const auto& hb = t.half[static_cast<size_t>(position_of(job, h) - 1)];
    EXPECT_EQ(hb[0].NOBS, 1);
    EXPECT_EQ(hb[1].NOBS, 0);
    EXPECT_EQ(hb[1].QSUM, 0.0);
    EXPECT_EQ(hb[1].SIGMA, 0.0);
  }
  EXPECT_LE(position_of(job, {1, 1, 0}), 0);
  std::array<int32_t, kResolutionShells> observed{};
  observed[static_cast<size_t>(shell_of(job, a) - 1)] += 3;
  observed[static_cast<size_t>(shell_of(job, b) - 1)] += 2;
  EXPECT_EQ(t.observed, observed);
}

// Per-shell statistics, one fixture per shell: shells are chosen so that
// every case has a shell of its own.
TEST(MergingStatistics, ShellCases) {
  ScalingJob job;
  crystal(job);
  std::vector<Obs> obs;
  // Shell 10: one key observed once.
  const Hkl single = in_shell(job, 10, 1)[0];
  obs.push_back({0, single, 400, 20, 2});
  // Shell 12: two keys with both half-sets (NFREE 2): no CC(1/2).
  for (const Hkl& h : in_shell(job, 12, 2)) {
    obs.push_back({0, h, 100, 10, 1});
    obs.push_back({0, h, 120, 10, 1});
  }
  // Shell 14: three keys, half-sets perfectly correlated: marked.
  const std::vector<Hkl> three = in_shell(job, 14, 3);
  const double x3[3] = {100, 300, 900}, y3[3] = {110, 330, 990};
  for (size_t i = 0; i < 3; ++i) {
    obs.push_back({0, three[i], float(x3[i]), 10, 1});
    obs.push_back({0, three[i], float(y3[i]), 10, 1});
  }
  // Shell 16: three keys correlated at 0.99 < ccmin(3): not marked.
  const std::vector<Hkl> weak = in_shell(job, 16, 3);
  const double x4[3] = {100, 200, 300}, y4[3] = {100, 200 + 14.2, 300};
  for (size_t i = 0; i < 3; ++i) {
    obs.push_back({0, weak[i], float(x4[i]), 10, 1});
    obs.push_back({0, weak[i], float(y4[i]), 10, 1});
  }
  // Shell 18: Friedel pairs, each side with two half-sets: one with equal
  // intensities (+), one with opposite differences (-), one with a
  // half-set below 2 sigma (not counted).
  const std::vector<Hkl> fp = in_shell(job, 18, 3);
  const float plus[3][4] = {{500, 500, 500, 500}, {500, 600, 600, 500}, {500, 510, 600, -50}};
  for (size_t i = 0; i < 3; ++i) {
    obs.push_back({0, minus(fp[i]), plus[i][0], 10, 1});
    obs.push_back({0, minus(fp[i]), plus[i][1], 10, 1});
    obs.push_back({0, fp[i], plus[i][2], 10, 1});
    obs.push_back({0, fp[i], plus[i][3], 10, 1});
  }
  // An absent reflection (0, 0, 5) measured twice.
  obs.push_back({0, {0, 0, 5}, 300, 10, 1});
  obs.push_back({0, {0, 0, 5}, 300, 10, 1});
  test::make_observations(job, 1, obs);

  HalfSetTable t = merge_half_sets(job);
  const VarianceModel vab = varmod(job.keys.shell, t);
  const MergedKeyList list = merged_key_list(job.keys, job.crystal.operators(), t);
  const ShellStatistics st = merging_statistics(job.keys, t, list, 2.0f);
  const auto row = [&](int32_t s) { return st[static_cast<size_t>(s - 1)]; };

  // Single observation: I = 400 / 2, sigma corrected by the model.
  const ShellRow& r10 = row(10);
  const double sig = std::sqrt(vab.a * (100.0 + vab.b * 200.0 * 200.0));
  EXPECT_EQ(r10.observed, 1);
  EXPECT_EQ(r10.unique, 1);
  EXPECT_NEAR(r10.i_sigma, 200.0 / sig, 1e-3);
  EXPECT_EQ(r10.nfree, 0);
  EXPECT_FLOAT_EQ(r10.rmerge, -99.9f);
  EXPECT_EQ(r10.cc, 0.0f);
  EXPECT_EQ(r10.n_plus + r10.n_minus, 0);
  EXPECT_EQ(r10.pano, 0.0f);
  EXPECT_NEAR(r10.mean, 200.0, 1e-3);
  EXPECT_EQ(r10.mean_count, 1.0f);

  EXPECT_EQ(row(12).nfree, 2);
  EXPECT_EQ(row(12).cc, 0.0f);
  EXPECT_FALSE(row(12).cc_mark);
  // Rmrgd-F of two keys of 100 and 120: 100 * 2 |10 - sqrt 120| / (2 (10 + sqrt 120) / 2).
  EXPECT_NEAR(row(12).rmerge, 100.0 * (std::sqrt(120.0) - 10.0) / ((10.0 + std::sqrt(120.0)) / 2.0), 1e-3);

  EXPECT_EQ(row(14).nfree, 3);
  EXPECT_NEAR(row(14).cc, 100.0, 1e-3);
  EXPECT_TRUE(row(14).cc_mark);
  EXPECT_EQ(row(16).nfree, 3);
  // Pearson correlation of (100, 200, 300) and (100, 214.2, 300).
  {
    double mx = 200, my = (100 + 214.2 + 300) / 3, sxy = 0, sxx = 0, syy = 0;
    for (int i = 0; i < 3; ++i) {
      sxy += (x4[i] - mx) * (y4[i] - my);
      sxx += (x4[i] - mx) * (x4[i] - mx);
      syy += (y4[i] - my) * (y4[i] - my);
    }
    EXPECT_NEAR(row(16).cc, 100.0 * sxy / std::sqrt(sxx * syy), 1e-3);
    EXPECT_LT(row(16).cc, 99.7);
  }
  EXPECT_FALSE(row(16).cc_mark);

  EXPECT_EQ(row(18).n_plus, 1);
  EXPECT_EQ(row(18).n_minus, 1);
  EXPECT_EQ(row(18).pano, 0.0f);
  EXPECT_EQ(row(18).unique, 3);  // Friedel pairs counted once
  EXPECT_EQ(row(18).observed, 12);

  // The absent reflection is listed but counts nowhere.
  const int32_t sa = shell_of(job, {0, 0, 5});
  bool listed = false;
  for (size_t i = 0; i < list.size(); ++i) listed |= list.hkl(i) == Hkl{0, 0, 5};
  EXPECT_TRUE(listed);
  if (sa != 10 && sa != 12 && sa != 14 && sa != 16 && sa != 18) {
    EXPECT_EQ(row(sa).observed, 0);
    EXPECT_EQ(row(sa).unique, 0);
    EXPECT_EQ(row(sa).nfree, 0);
    EXPECT_EQ(row(sa).mean_count, 0.0f);
  }
  // An empty shell.
  EXPECT_FLOAT_EQ(row(30).rmerge, -99.9f);
  EXPECT_EQ(row(30).i_sigma, 0.0f);
}

TEST(MergingStatistics, BijvoetTest) {
  const auto half = [](double i1, double s1, double i2, double s2) {
    return std::array<HalfSet, 2>{HalfSet{i1, s1, 1, 1}, HalfSet{i2, s2, 1, 1}};
  };
  struct Row {
    std::array<HalfSet, 2> a, b;
    std::array<int32_t, 2> signs;
  };
  const std::vector<Row> rows = {
      {half(100, 10, 100, 10), half(100, 10, 100, 10), {1, 1}},   // equal: positive
      {half(100, 10, 200, 10), half(150, 10, 150, 10), {1, -1}},
      {half(100, 10, 100, 10), half(20, 10, 150, 10), {-1, 1}},   // exactly 2 sigma passes
      {half(100, 10, 100, 10), half(19.9, 10, 150, 10), {10, 10}},
      {half(100, 10, 100, 0), half(100, 10, 150, 10), {10, 10}},  // a half-set without data
  };
  for (const Row& r : rows) EXPECT_EQ(delano(2.0f, r.a, r.b), r.signs);
}

// Half-set pairs drawn with a known error model: the fit finds b on its
// grid next to the true value and a near the true one; the corrected
// CHI-test values are near 1 in every shell.
TEST(ErrorModel, KnownModelIsFound) {
  const float a_true = 1.8f, b_true = 5.1e-4f;
  std::mt19937_64 rng(5);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  HalfSetTable t;
  std::vector<int8_t> shell;
  // Strong reflections at low resolution, weak ones at high, counting
  // sigmas: the b I^2 term matters only in the first shells.
  for (int32_t k = 0; k < 30000; ++k) {
    const int32_t s = 1 + k % 30;
    const double intensity = 20000.0 * std::exp(-0.15 * (s - 1)) * -std::log(uni(rng));
    const double s0 = std::sqrt(intensity + 100.0);
    const double sd = std::sqrt(a_true * (s0 * s0 + b_true * intensity * intensity));
    t.half.push_back({HalfSet{intensity + sd * normal(rng), s0, 1, 1}, HalfSet{intensity + sd * normal(rng), s0, 1, 1}});
    shell.push_back(static_cast<int8_t>(s));
  }
  const std::array<HalfSet, 2> first = t.half[0];
  const VarianceModel m = varmod(shell, t);
  EXPECT_NEAR(m.b, b_true, 4.1e-5f);
  EXPECT_NEAR(m.a, a_true, 0.1f);
  for (size_t s = 0; s < 30; ++s) {
    EXPECT_EQ(m.pairs[s], 1000);
    EXPECT_NEAR(m.chi[s], 1.0f, 0.1f) << s;
  }
  for (size_t j = 0; j < 2; ++j)
    EXPECT_NEAR(t.half[0][j].SIGMA,
                std::sqrt(m.a * (first[j].SIGMA * first[j].SIGMA + m.b * first[j].I * first[j].I)),
                1e-6 * t.half[0][j].SIGMA);
}

TEST(ErrorModel, FewPairsTiesAndEmptyShells) {
  const auto pair = [](double i1, double i2, double s) {
    return std::array<HalfSet, 2>{HalfSet{i1, s, 1, 1}, HalfSet{i2, s, 1, 1}};
  };
  {  // Two pairs: nothing changes.
    HalfSetTable t;
    t.half = {pair(100, 130, 10), pair(50, 20, 10)};
    const VarianceModel m = varmod(std::vector<int8_t>{3, 4}, t);
    EXPECT_EQ(m.a, 1.0f);
    EXPECT_EQ(m.b, 3.5e-4f);
    EXPECT_EQ(t.half[0][0].SIGMA, 10.0);
  }
  {  // All pairs in one shell: every spread is 0, so the last grid value
     // wins; a is that shell's mean at b = 9.9e-4; other shells print 0.
    HalfSetTable t;
    t.half = {pair(100, 130, 10), pair(50, 20, 10), pair(400, 300, 20), pair(10, 0, 0)};
    const VarianceModel m = varmod(std::vector<int8_t>{7, 7, 7, 9}, t);
    double mean = 0.0;
    for (const auto& [i1, i2, s] : {std::tuple{100.0, 130.0, 10.0}, {50.0, 20.0, 10.0}, {400.0, 300.0, 20.0}})
      mean += (i1 - i2) * (i1 - i2) / (2 * s * s + 9.9e-4 * (i1 * i1 + i2 * i2)) / 3.0;
    EXPECT_FLOAT_EQ(m.b, 9.9e-4f);
    EXPECT_NEAR(m.a, mean, 1e-5 * mean);
    EXPECT_EQ(m.pairs[6], 3);
    EXPECT_EQ(m.pairs[8], 0);
    EXPECT_EQ(m.chi[8], 0.0f);
    EXPECT_EQ(t.half[3][1].SIGMA, 0.0);  // a half-set without data keeps 0
  }
}

TEST(WilsonPlot, ExactLineAndDegenerateCases) {
  const float s2min = 0.01f, s2max = 0.25f, w = (s2max - s2min) / 30;
  const auto line = [&](float A, float B) {
    std::vector<float> mean;
    for (int i = 0; i < 30; ++i) mean.push_back(std::exp(A - B * (s2min + (i + 0.5f) * w) / 2));
    return mean;
  };
  {
    const WilsonFit f = wilplot(s2min, s2max, line(8.0f, 25.0f));
    EXPECT_NEAR(f.A, 8.0f, 2e-4f);
    EXPECT_NEAR(f.B, 25.0f, 2e-3f);
    EXPECT_NEAR(f.correlation, 1.0f, 1e-5f);
    EXPECT_NEAR(f.factor, std::exp(-8.0f), 1e-4f * std::exp(-8.0f));
  }
  {  // A shell of mean 0 is no point and prints -999.999.
    std::vector<float> mean = line(8.0f, 25.0f), count(30, 12.0f);
    mean[4] = 0.0f;
    const WilsonFit f = wilplot(s2min, s2max, mean);
    EXPECT_NEAR(f.B, 25.0f, 2e-3f);
    const Lines block = wilson_block(f, s2min, s2max, mean, count);
    EXPECT_EQ(block[block.size() - 30 + 4].substr(38), "    -999.999   -1000.0");
    EXPECT_EQ(block[block.size() - 30].substr(0, 8), "      12");
  }
  {  // |A| >= 23: the factor is 1, A as fitted.
    const WilsonFit f = wilplot(s2min, s2max, line(24.0f, 10.0f));
    EXPECT_NEAR(f.A, 24.0f, 1e-3f);
    EXPECT_EQ(f.factor, 1.0f);
  }
  {  // One positive shell, or none: no line.
    std::vector<float> mean(30, 0.0f);
    EXPECT_EQ(wilplot(s2min, s2max, mean).factor, 1.0f);
    mean[3] = 100.0f;
    const WilsonFit f = wilplot(s2min, s2max, mean);
    EXPECT_EQ(f.factor, 1.0f);
    EXPECT_EQ(f.A, 0.0f);
    EXPECT_EQ(f.B, 0.0f);
  }
}

// Acentric measurements are aliens above REJECT_ALIEN times eps times the
// shell mean; centric ones above z = 31.44 (where -ln(0.1 erfc(sqrt(z/2)))
// passes 20); with no shell mean z is 0.
TEST(MergedFile, AlienLimits) {
  struct Row {
    float intensity;
    int32_t eps, centric;
    float m;
    bool alien;
  };
  const std::vector<Row> rows = {
      {2000.0f, 1, 0, 100.0f, false},  {2001.0f, 1, 0, 100.0f, true},
      {3999.0f, 2, 0, 100.0f, false},  {4001.0f, 2, 0, 100.0f, true},
      {3140.0f, 1, 180, 100.0f, false}, {3150.0f, 1, 90, 100.0f, true},
      {1e30f, 1, 0, 0.0f, false},      {1e30f, 1, 180, -5.0f, false},
      {-5000.0f, 1, 0, 100.0f, false}, {5000.0f, 0, 0, 100.0f, false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(is_alien(r.intensity, r.eps, r.centric, r.m, 20.0f), r.alien)
        << r.intensity << " " << r.eps << " " << r.centric << " " << r.m;
  // The centric limit itself, from the erfc of the standard library.
  for (const double z : {31.3, 31.6}) {
    const bool above = -std::log(0.1 * std::erfc(std::sqrt(z / 2))) > 20.0;
    EXPECT_EQ(is_alien(static_cast<float>(100 * z), 1, 180, 100.0f, 20.0f), above) << z;
    EXPECT_EQ(above, z > 31.44);
  }
  // A mean of 0 gives a centric score of -ln 0.1 = 2.303.
  EXPECT_TRUE(is_alien(1.0f, 1, 180, 0.0f, 2.30f));
  EXPECT_FALSE(is_alien(1.0f, 1, 180, 0.0f, 2.31f));
}

}  // namespace
}  // namespace zirp
