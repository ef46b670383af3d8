// Initial scale factors: noise-free data y = K(image) + G(reflection) with
// known K give back K (each subset brought to a weighted mean of 0); the
// rules for usable observations, pairs, subsets and extreme scales, one
// case per row; the phase's summary, factors applied to SCALE and the
// exclusion of images without a positive factor.
#include "scaling/initial_scaling.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine_setup.hpp"
#include "merging_fixture.hpp"

namespace zirp {
namespace {

using test::Obs;

// P2(1)2(1)2(1), 20 to 3 Angstrom: the triples of indices 2..7 are
// distinct unique reflections inside the range.
void crystal(ScalingJob& job) { test::make_crystal(job, 19, {40, 50, 60, 90, 90, 90}, 20.0f, 3.0f); }

std::vector<Hkl> reflections(int32_t n) {
  std::vector<Hkl> r;
  for (int32_t h = 2; h <= 7 && static_cast<int32_t>(r.size()) < n; ++h)
    for (int32_t k = 2; k <= 7 && static_cast<int32_t>(r.size()) < n; ++k)
      for (int32_t l = 2; l <= 7 && static_cast<int32_t>(r.size()) < n; ++l) r.push_back({h, k, l});
  return r;
}

InitialScaling scale_all(const ScalingJob& job) {
  std::vector<int32_t> list;
  for (int32_t i = 0; i < static_cast<int32_t>(job.images.size()); ++i) list.push_back(i);
  return prepscal(list, job.images, job.obs.records, test::numbers_as_given(job), job.keys.NSLOT);
}

TEST(InitialScaling, NoiseFreeDataGiveBackTheKnownScales) {
  // Eight images, each measuring a random two thirds of 40 reflections with
  // varied sigmas and Q; y = K + G exactly.
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  const std::vector<Hkl> refl = reflections(40);
  const std::vector<double> K{0.0, 0.7, -0.4, 1.1, -1.2, 0.3, 0.9, -0.8};
  std::vector<double> G;
  for (size_t u = 0; u < refl.size(); ++u) G.push_back(3.0 + 4.0 * uni(rng));
  std::vector<Obs> obs;
  // The pairs' weights and images, for the expected normalisation.
  double sw = 0.0, swk = 0.0;
  std::vector<int32_t> seen(refl.size(), 0);
  std::vector<std::pair<int32_t, double>> pair_weight;
  std::vector<size_t> pair_refl;
  for (int32_t i = 0; i < 8; ++i)
    for (size_t u = 0; u < refl.size(); ++u) {
      if (uni(rng) > 0.67) continue;
      const float q = static_cast<float>(0.2 + uni(rng));
      const float iobs = static_cast<float>(std::exp(K[static_cast<size_t>(i)] + G[u]) * q);
      const float rel = static_cast<float>(0.02 + 0.1 * uni(rng));  // SIGMA / IOBS
      obs.push_back({i, refl[u], iobs, rel * iobs, q});
      pair_weight.push_back({i, 1.0 / (static_cast<double>(rel) * rel)});
      pair_refl.push_back(u);
      ++seen[u];
    }
  for (size_t p = 0; p < pair_weight.size(); ++p) {
    if (seen[pair_refl[p]] < 2) continue;
    sw += pair_weight[p].second;
    swk += pair_weight[p].second * K[static_cast<size_t>(pair_weight[p].first)];
  }
  ScalingJob job;
  crystal(job);
  test::make_observations(job, 8, obs);
  const InitialScaling s = scale_all(job);
  EXPECT_EQ(s.subset_sizes, std::vector<int32_t>{8});
  EXPECT_LT(s.max_shift, 5e-5f);
  EXPECT_EQ(s.outliers, 0);
  int32_t kept = 0;
  for (size_t p = 0; p < pair_refl.size(); ++p) kept += seen[pair_refl[p]] >= 2;
  EXPECT_EQ(s.pairs_used, kept);
  for (size_t i = 0; i < K.size(); ++i)
    EXPECT_NEAR(s.factor[i], std::exp(K[i] - swk / sw), 2e-4 * std::exp(K[i] - swk / sw)) << i;
}

// An observation whose sigma is a tenth of its intensity: every pair of a
// single observation weighs 100.
Obs ob(int32_t image, const Hkl& h, float iobs, float dx = 0.0f) { return {image, h, iobs, iobs / 10, 1, dx}; }

// The rules of usable observations, pairs and subsets, each on a small
// fixture of its own.
TEST(InitialScaling, PairsSubsetsAndLimits) {
  const std::vector<Hkl> r = reflections(6);
  const Hkl r0mate{-r[0][0], r[0][1], r[0][2]};  // symmetry mate of r0
  const float big = std::exp(62.0f);
  struct Row {
    const char* what;
    int32_t images;
    std::vector<Obs> obs;
    int32_t pairs;
    std::vector<int32_t> subsets;
    std::vector<float> factor;
  };
  const std::vector<Row> rows = {
      {"one image", 1, {ob(0, r[0], 100), ob(0, r[1], 100)}, 0, {1}, {1.0f}},
      {"two images sharing two reflections",
       2,
       {ob(0, r[0], 100), ob(0, r[1], 100), ob(1, r[0], 200), ob(1, r[1], 200)},
       4,
       {2},
       {std::sqrt(0.5f), std::sqrt(2.0f)}},
      {"two images sharing one reflection",
       2,
       {ob(0, r[0], 100), ob(0, r[1], 100), ob(1, r[0], 200)},
       2,
       {},
       {0, 0}},
      {"a reflection seen once gives no pair",
       2,
       {ob(0, r[0], 100), ob(0, r[1], 100), ob(0, r[2], 100), ob(1, r[0], 200), ob(1, r[1], 200)},
       4,
       {2},
       {std::sqrt(0.5f), std::sqrt(2.0f)}},
      // Two observations of one unique reflection on one image: one pair of
      // (100 + 300) / 2 = 200; at 10 pixels an observation counts, at 10.5
      // it does not.
      {"observations of one reflection form one pair; 10 and 10.5 pixels",
       2,
       {ob(0, r[0], 100), ob(0, r0mate, 300), ob(0, r[1], 200), ob(1, r[0], 200), ob(1, r[1], 200, 10.0f),
        ob(1, r[1], 900, 10.5f)},
       4,
       {2},
       {1, 1}},
      {"images 1-3 and 4-5 apart",
       5,
       {ob(0, r[0], 100), ob(0, r[1], 100), ob(1, r[0], 100), ob(1, r[1], 100), ob(2, r[1], 100),
        ob(2, r[0], 100), ob(3, r[2], 100), ob(3, r[3], 100), ob(4, r[2], 100), ob(4, r[3], 100)},
       10,
       {3, 2},
       {1, 1, 1, -1, -1}},
      {"equal subsets: the lower first position counts as the largest",
       4,
       {ob(0, r[0], 100), ob(0, r[1], 100), ob(2, r[0], 100), ob(2, r[1], 100), ob(1, r[2], 100),
        ob(1, r[3], 100), ob(3, r[2], 100), ob(3, r[3], 100)},
       8,
       {2, 2},
       {1, -1, 1, -1}},
      // exp(62) apart: normalised K of -31 and +31.
      {"|K| = 31", 2, {ob(0, r[0], 1), ob(0, r[1], 1), ob(1, r[0], big), ob(1, r[1], big)}, 4, {2}, {-1, -1}},
      {"IOBS, SIGMA or Q not positive",
       2,
       {ob(0, r[0], 0), {0, r[1], 100, 0}, {0, r[2], 100, 1, 0}, ob(1, r[0], 100), ob(1, r[1], 100),
        ob(1, r[2], 100)},
       0,
       {},
       {0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScalingJob job;
    crystal(job);
    test::make_observations(job, row.images, row.obs);
    const InitialScaling s = scale_all(job);
    EXPECT_EQ(s.pairs_used, row.pairs);
    EXPECT_EQ(s.subset_sizes, row.subsets);
    ASSERT_EQ(s.factor.size(), row.factor.size());
    for (size_t i = 0; i < row.factor.size(); ++i) EXPECT_NEAR(s.factor[i], row.factor[i], 1e-4f) << i;
    if (row.images == 1) {
      EXPECT_EQ(s.max_shift, 0.0f);
    }
  }
}

// The phase: the summary (at most five subsets), SCALE times the factor,
// CHOICE 0 for a factor not above 0, and the stop when nothing is left.
TEST(InitialScaling, PhaseAppliesFactorsAndExcludes) {
  test::ScratchDir dir(true);
  const std::vector<Hkl> r = reflections(20);
  // Images 0-1 share two reflections; images 2..8 (seven more) are alone;
  // image 9 is not included.
  std::vector<Obs> obs{ob(0, r[0], 100), ob(0, r[1], 100), ob(1, r[0], 400), ob(1, r[1], 400)};
  for (int32_t i = 2; i < 10; ++i) obs.push_back(ob(i, r[static_cast<size_t>(i + 2)], 100));
  const test::Outcome o = test::run_in_child([&] {
    ScalingJob job;
    crystal(job);
    test::make_observations(job, 10, obs);
    job.alt[9].CHOICE = 0;
    job.images[1].DIFPARM[DifparmLayout::scale] = 3.0f;
    job.listing.open("T.LP");
    initial_scale_factors(job, test::numbers_as_given(job));
    std::printf("SCALES %.4f %.4f CHOICE %d %d %d\n", job.images[0].DIFPARM[DifparmLayout::scale],
                job.images[1].DIFPARM[DifparmLayout::scale], job.alt[0].CHOICE, job.alt[1].CHOICE,
                job.alt[2].CHOICE);
    for (auto& a : job.alt) a.CHOICE = 0;
    initial_scale_factors(job, test::numbers_as_given(job));
  });
  const std::vector<std::string> expected{
      "",
      " ------------------------------------------------------------------------",
      " NUMBER OF IMAGES INCLUDED IN SCALING                    9",
      " NUMBER OF OBSERVATIONS CONSIDERED FOR SCALING           4",
      " NUMBER OF OUTLIER REFLECTIONS OMITTED                   0",
      " MAXIMUM SCALING FACTOR SHIFT IN LAST CYCLE     ",
      "    (expected <1.0E-3)",
      " NUMBER OF DISJUNCT SUBSETS OF IMAGES                    8",
      "  SUBSET         NUMBER OF CONNECTED IMAGES IN EACH SUBSET",
      "     1                                    2",
      "     2                                    1",
      "     3                                    1",
      "     4                                    1",
      "     5                                    1",
      "SCALES 0.5000 6.0000 CHOICE 1 1 0"};
  ASSERT_GE(o.lines.size(), expected.size());
  std::vector<std::string> got(o.lines.begin(), o.lines.begin() + 15);
  // The shift of the exact fit's last cycle is 0 up to rounding.
  EXPECT_LT(std::fabs(std::stod(got[5].substr(48))), 1e-12);
  got[5].resize(48);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(o.lines.back(), " !!! ERROR !!! AMBIGUOUS UNIT CELL SETTINGS FOR ALL DATA");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(test::read_file("T.LP").find(" NUMBER OF IMAGES INCLUDED IN SCALING                    0\n"),
            std::string::npos);
}

}  // namespace
}  // namespace zirp
