// Intensity correlation and the choice of an image's indexing: corfish on
// pair sets whose bins are worked out by hand (correlations from a plain
// Pearson formula), ccmin from published points of Student's t, the choice
// rule on tables of scores, symm on handmade images and references, and
// choice1 on handmade partners and, on a simulated data set, against a
// plain statement of the comparison of every image with every other one.
#include "scaling/intensity_correlation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine_setup.hpp"
#include "indexing_fixture.hpp"
#include "scaling/selective_breeding.hpp"

namespace zirp {
namespace {

const double kZmax = 0.5 * std::log((1 + 0.99999) / (1 - 0.99999));  // about 6.103

double pearson(const std::vector<CorrelationPair>& p) {
  double mx = 0, my = 0;
  for (const auto& q : p) {
    mx += q.x;
    my += q.y;
  }
  mx /= static_cast<double>(p.size());
  my /= static_cast<double>(p.size());
  double sxy = 0, sxx = 0, syy = 0;
  for (const auto& q : p) {
    sxy += (q.x - mx) * (q.y - my);
    sxx += (q.x - mx) * (q.x - mx);
    syy += (q.y - my) * (q.y - my);
  }
  return sxy / std::sqrt(sxx * syy);
}

TEST(IntensityCorrelation, CorfishSmallSets) {
  std::vector<CorrelationPair> p;
  for (int i = 0; i < 7; ++i) p.push_back({float(i), float(i * i % 5), 3 + 4 * i});
  // Seven pairs: one bin of all of them, whatever their shells.
  Correlation c = corfish(p);
  EXPECT_NEAR(c.z, std::atanh(pearson(p)), 1e-6);
  EXPECT_EQ(c.pairs, 4);
  // Identical sets: the clamped correlation.
  for (auto& q : p) q.y = 2 * q.x + 1;
  c = corfish(p);
  EXPECT_NEAR(c.z, kZmax, 1e-5);
  EXPECT_NEAR(c.z, 6.10, 0.005);
  // Three pairs: no bin.
  p.resize(3);
  c = corfish(p);
  EXPECT_EQ(c.z, 0.0f);
  EXPECT_EQ(c.pairs, 0);
  EXPECT_EQ(corfish({}).pairs, 0);
}

TEST(IntensityCorrelation, CorfishBinsOfThirtyFivePairs) {
  // 35 pairs: three bins of target 11; a bin closes once it exceeds 11.
  // Shells 1-5 hold two pairs, shells 6-30 one: bins 1-7 (12 pairs), 8-19
  // (12), 20-30 (11). Bins 1 and 2 agree perfectly; bin 3 has zero
  // correlation (y symmetric about the middle of x).
  std::vector<CorrelationPair> p;
  for (int32_t s = 1; s <= 30; ++s)
    for (int r = 0; r < (s <= 5 ? 2 : 1); ++r) {
      const float x = float(p.size());
      p.push_back({x, s < 20 ? 3 * x : float((s - 25) * (s - 25)), s});
    }
  ASSERT_EQ(p.size(), 35u);
  Correlation c = corfish(p);
  EXPECT_EQ(c.pairs, 26);
  EXPECT_NEAR(c.z, (9 * kZmax + 9 * kZmax + 8 * 0.0) / 26, 1e-5);

  // Shells 8-11 hold 3, 3, 3 and 4 pairs: the second bin reaches 13 and
  // would leave 10 < 11 pairs, so it takes the rest (23 pairs in all).
  p.clear();
  const int32_t counts[30] = {2, 2, 2, 2, 2, 1, 1, 3, 3, 3, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                              1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<CorrelationPair> second;
  for (int32_t s = 1; s <= 30; ++s)
    for (int r = 0; r < counts[s - 1]; ++r) {
      const float x = float(p.size() * 7 % 11);
      const float y = s <= 7 ? x : (s <= 11 ? x + 0.5f * r : 10.0f - x);
      p.push_back({x, y, s});
      if (s > 7) second.push_back(p.back());
    }
  ASSERT_EQ(p.size(), 35u);
  ASSERT_EQ(second.size(), 23u);
  c = corfish(p);
  EXPECT_EQ(c.pairs, 29);
  const double cc1 = std::min(0.99999, pearson(std::vector<CorrelationPair>(p.begin(), p.begin() + 12)));
  EXPECT_NEAR(c.z, (9 * std::atanh(cc1) + 20 * std::atanh(pearson(second))) / 29, 1e-5);
}

TEST(IntensityCorrelation, SmallestSignificantCorrelation) {
  // t: two-sided 0.1 % points of Student's t with n degrees of freedom.
  const struct {
    int32_t n;
    double t;
  } rows[] = {{3, 12.924}, {4, 8.610}, {10, 4.587}, {30, 3.646}, {31, 3.646}, {100, 3.646}};
  for (const auto& r : rows)
    EXPECT_NEAR(ccmin(r.n), r.t / std::sqrt(r.n - 2 + r.t * r.t), 2e-4) << r.n;
  EXPECT_NEAR(ccmin(4), 0.987, 5e-4);
  EXPECT_NEAR(ccmin(30), 0.567, 5e-4);
  EXPECT_NEAR(ccmin(100), 0.346, 5e-4);
  for (int32_t n : {-1, 0, 1, 2}) EXPECT_EQ(ccmin(n), 1.001f);
}

TEST(IntensityCorrelation, ChoiceRule) {
  struct Row {
    std::vector<AlternativeScore> s;
    int32_t best;
    int8_t decision;
  };
  const Row rows[] = {
      {{{0.8f, 50}, {0.8f, 50}}, 2, 2},               // a tie: the later one, ambiguous
      {{{1.0f, 103}, {0.8f, 103}}, 1, 1},             // 0.2 / sqrt(0.02) = 1.41
      {{{1.0f, 53}, {0.8f, 53}}, 1, 2},               // 0.2 / sqrt(0.04) = 1.0
      {{{0.5f, 10}}, 1, 1},                           // a single alternative
      {{{2.0f, 3}, {0.1f, 10}}, 2, 1},                // 3 pairs do not count
      {{{-7.0f, 100}, {-6.5f, 40}}, 0, 0},            // below the start of the search
      {{{-6.0f, 100}, {-6.1f, 40}}, 1, 1},            // the start itself qualifies
      {{{0.5f, 20}, {0.9f, 20}, {0.9f, 20}, {0.0f, 0}}, 3, 2},
      {{{0.0f, 0}, {0.0f, 0}}, 0, 0},
  };
  for (const Row& r : rows) {
    const AlternativeChoice c = choose_alternative(r.s);
    EXPECT_EQ(c.best, r.best);
    EXPECT_EQ(c.decision, r.decision);
    if (c.best > 0) {
      EXPECT_FLOAT_EQ(c.rho, std::tanh(r.s[static_cast<size_t>(c.best - 1)].z));
      EXPECT_EQ(c.npair, r.s[static_cast<size_t>(c.best - 1)].n);
    }
  }
}

// A P4 key table and a reference holding `count` of its unique reflections
// (intensities from a fixed random sequence).
struct ReferenceFixture {
  test::SmallTable f = test::small_table(75, {30.0f, 30.0f, 20.0f, 90.0f, 90.0f, 90.0f}, 2.5f, 30.0f);
  ReferenceTable ref;

  explicit ReferenceFixture(int32_t count) {
    ref.intensity.assign(static_cast<size_t>(f.t.NSLOT), 0.0f);
    ref.sigma = ref.intensity;
    std::mt19937 rng(3);
    for (size_t p = 0; p < f.t.key.size() && ref.NREF < count; ++p) {
      if (f.t.key[p] == 0 || key_words(f.t.flag, f.t.key[p])[3] != 1) continue;
      ref.intensity[p] = float(rng() % 1000);
      ref.sigma[p] = 1.0f;
      ++ref.NREF;
    }
  }
  float intensity(const std::array<int32_t, 3>& h) const {
    return ref.intensity[static_cast<size_t>(test::number_of(f, h) - 1)];
  }
  bool holds(const std::array<int32_t, 3>& h) const {
    return ref.sigma[static_cast<size_t>(test::number_of(f, h) - 1)] > 0.0f;
  }
};

// Reflections whose twin (k, h, -l) is another unique reflection.
std::vector<std::array<int32_t, 3>> general_reflections(const test::SmallTable& f, size_t n) {
  std::vector<std::array<int32_t, 3>> out;
  for (int32_t h = 1; h < 10 && out.size() < n; ++h)
    for (int32_t k = 2 * h + 1; k < 11 && out.size() < n; ++k) {
      const std::array<int32_t, 3> x{h, k, 1};
      if (test::number_of(f, x) > 0 && test::number_of(f, {k, h, -1}) > 0) out.push_back(x);
    }
  return out;
}

IndexingState state_for(size_t images) {
  IndexingState s;
  s.RHO.assign(images, -9.0f);
  s.NPAIR.assign(images, -9);
  s.NEWCHOICE.assign(images, -9);
  s.DECISION.assign(images, -9);
  return s;
}

void run_symm(const ReferenceFixture& r, test::HandmadeJob& j, IndexingState& s) {
  std::vector<AlternativeKeys> keys(j.rec.size());
  const auto n = static_cast<int32_t>(j.images.size());
  hklhash(r.f.ops(), 1, n, j.images, j.alt, r.f.t, j.hkl, j.rec, keys);
  symm(1, n, j.images, j.alt, keys, j.rec, r.ref, r.f.t.shell, s);
}

TEST(IntensityCorrelation, ImagesAgainstTheReference) {
  const ReferenceFixture big(100000);
  const auto hs = general_reflections(big.f, 12);
  ASSERT_EQ(hs.size(), 12u);
  test::HandmadeJob j;
  // 1: agrees with the reference under its second alternative.
  j.add_image({test::kIdentity, test::kTwin});
  for (const auto& h : hs) j.add(h, 0.5f * big.intensity({h[1], h[0], -h[2]}), 1.0f, 0.5f);
  // 2 and 3: a single alternative or two, only three observations.
  j.add_image({test::kIdentity});
  for (size_t i = 0; i < 3; ++i) j.add(hs[i]);
  j.add_image({test::kIdentity, test::kTwin});
  for (size_t i = 0; i < 3; ++i) j.add(hs[i]);
  // 4: an outlier.
  j.add_image({test::kIdentity}).NALT = -1;
  j.add(hs[0]);
  IndexingState s = state_for(4);
  run_symm(big, j, s);
  EXPECT_EQ(j.alt[0].CHOICE, 2);
  EXPECT_EQ(s.DECISION[0], 1);
  EXPECT_EQ(s.NPAIR[0], 9);
  EXPECT_NEAR(s.RHO[0], 0.99999f, 1e-5);
  // Nothing to compare: the first alternative, open unless it is the only one.
  EXPECT_EQ(j.alt[1].CHOICE, 1);
  EXPECT_EQ(s.DECISION[1], 1);
  EXPECT_EQ(j.alt[2].CHOICE, 1);
  EXPECT_EQ(s.DECISION[2], 0);
  EXPECT_EQ(s.RHO[2], 0.0f);
  EXPECT_EQ(s.NPAIR[2], 0);
  EXPECT_EQ(j.alt[3].CHOICE, 0);
  EXPECT_EQ(s.DECISION[3], 0);

  // A reference of 3 reflections compares nothing.
  const ReferenceFixture tiny(3);
  j.alt[0].CHOICE = 7;
  s = state_for(4);
  run_symm(tiny, j, s);
  EXPECT_EQ(j.alt[0].CHOICE, 1);
  EXPECT_EQ(s.DECISION[0], 0);
  EXPECT_EQ(s.RHO[0], 0.0f);
}

TEST(IntensityCorrelation, ImagesSharingOnlyThreeReflectionsWithTheReference) {
  // A reference of 100 reflections; six observations of which only three
  // are in it, under either alternative. Such images keep their first
  // alternative for the breeding.
  const ReferenceFixture mid(100);
  auto in_ref = [&](const std::array<int32_t, 3>& h) { return mid.holds(h); };
  std::vector<std::array<int32_t, 3>> in, out;
  for (int32_t h = 1; h < 12; ++h)
    for (int32_t k = h + 1; k < 12; ++k)
      for (int32_t l = 1; l < 8; ++l) {
        const std::array<int32_t, 3> x{h, k, l}, t{k, h, -l};
        if (test::number_of(mid.f, x) <= 0 || test::number_of(mid.f, t) <= 0 || in_ref(t)) continue;
        auto& list = in_ref(x) ? in : out;
        if (list.size() < 3) list.push_back(x);
      }
  ASSERT_EQ(in.size(), 3u);
  ASSERT_EQ(out.size(), 3u);
  test::HandmadeJob j;
  for (const auto& m : {std::vector<ReindexMatrix>{test::kIdentity, test::kTwin}, {test::kIdentity}}) {
    j.add_image(m).CHOICE = 0;
    for (const auto& h : in) j.add(h, mid.intensity(h));
    for (const auto& h : out) j.add(h);
  }
  IndexingState s = state_for(2);
  run_symm(mid, j, s);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(j.alt[i].CHOICE, 1);
    EXPECT_EQ(s.RHO[i], 0.0f);
    EXPECT_EQ(s.NPAIR[i], 0);
  }
  EXPECT_EQ(s.DECISION[0], 0);
  EXPECT_EQ(s.DECISION[1], 1);
}

TEST(IntensityCorrelation, ImageAgainstTheScaledReference) {
  const ReferenceFixture big(100000);
  const auto hs = general_reflections(big.f, 8);
  test::HandmadeJob j;
  j.add_image({test::kIdentity});
  std::vector<int32_t> chosen;
  std::vector<CorrelationPair> expected;
  for (size_t i = 0; i < hs.size(); ++i) {
    const float q = i == 5 ? 0.0f : 0.7f;  // a Q of 0 does not count
    j.add(hs[i], float(i * i % 7) + 1.0f, 1.0f, q);
    chosen.push_back(test::number_of(big.f, hs[i]));
    if (q > 0) expected.push_back({big.intensity(hs[i]), (float(i * i % 7) + 1.0f) / q, 1});
  }
  const Correlation c = cortbl(j.images[0], chosen, j.rec, big.ref, big.f.t.shell);
  EXPECT_EQ(c.pairs, 4);
  EXPECT_NEAR(c.z, std::atanh(pearson(expected)), 1e-5);
}

// choice1 of image 1 with two alternatives (reflection numbers 1..7 and
// 11..17) against one partner sharing `shared` reflections with the first.
IndexingState choice_with_partner(int32_t shared, int32_t choice) {
  test::HandmadeJob j;
  std::vector<AlternativeKeys> keys;
  j.add_image({test::kIdentity, test::kTwin}).CHOICE = choice;
  for (int32_t u = 1; u <= 7; ++u) {
    j.add({1, 1, 1}, float(u * u), 1.0f, 2.0f);
    keys.push_back({u, u + 10, 0, 0});
  }
  j.add_image({test::kIdentity});
  for (int32_t u = 1; u <= shared; ++u) {
    j.add({1, 1, 1}, float(3 * u * u + 5 * (u % 2)), 1.0f, 1.0f);
    keys.push_back({u, 0, 0, 0});
  }
  const std::vector<int8_t> shell(20, 1);
  PartnerIndex index;
  const ImageBlocks blocks = image_blocks(2, 1);
  index.build(20, blocks, j.images, j.alt, keys, j.rec);
  IndexingState s = state_for(2);
  BreedingScratch work(2);
  choice1(1, j.images, j.alt, keys, j.rec, shell, index, work, s);
  return s;
}

TEST(IntensityCorrelation, PartnersMustShareMoreThanSixReflections) {
  IndexingState s = choice_with_partner(6, 2);
  EXPECT_EQ(s.NEWCHOICE[0], 2);
  EXPECT_EQ(s.DECISION[0], 0);
  EXPECT_EQ(s.RHO[0], 0.0f);
  EXPECT_EQ(s.NPAIR[0], 0);
  s = choice_with_partner(7, 2);
  EXPECT_EQ(s.NEWCHOICE[0], 1);
  EXPECT_EQ(s.DECISION[0], 1);
  EXPECT_EQ(s.NPAIR[0], 4);
  std::vector<CorrelationPair> p;
  for (int32_t u = 1; u <= 7; ++u) p.push_back({float(u * u) / 2.0f, float(3 * u * u + 5 * (u % 2)), 1});
  EXPECT_NEAR(s.RHO[0], pearson(p), 1e-5);
}

// choice1 as plainly stated: a mean table over all reflection numbers per
// alternative, every partner's observations collected, sorted and paired.
void plain_choice1(int32_t i, const ScalingJob& job, std::span<const AlternativeKeys> keys,
                   IndexingState& s) {
  const auto at = static_cast<size_t>(i - 1);
  const AlternativeIndexings& a = job.alt[at];
  s.NEWCHOICE[at] = a.CHOICE;
  s.RHO[at] = 0.0f;
  s.NPAIR[at] = 0;
  s.DECISION[at] = 0;
  if (a.NALT < 1) return;
  const auto& rec = job.obs.records;
  std::vector<AlternativeScore> score(static_cast<size_t>(a.NALT));
  for (int32_t c = 0; c < a.NALT; ++c) {
    std::vector<float> si(static_cast<size_t>(job.keys.NSLOT) + 1, 0.0f), sq = si;
    const ImageParameters& im = job.images[at];
    for (int32_t o = im.obs_offset; o < im.obs_offset + im.obs_count; ++o) {
      const int32_t u = keys[static_cast<size_t>(o)][static_cast<size_t>(c)];
      if (u <= 0) continue;
      si[static_cast<size_t>(u)] += rec[static_cast<size_t>(o)].IOBS;
      sq[static_cast<size_t>(u)] += rec[static_cast<size_t>(o)].Q;
    }
    int32_t entries = 0;
    for (size_t u = 0; u < si.size(); ++u)
      if (sq[u] > 0) {
        si[u] /= sq[u];
        ++entries;
      }
    if (entries < 4) continue;
    double sum = 0;
    int32_t n = 0;
    for (size_t p = 0; p < job.images.size(); ++p) {
      const AlternativeIndexings& b = job.alt[p];
      if (p == at || b.NALT <= 0 || b.CHOICE <= 0) continue;
      const ImageParameters& pm = job.images[p];
      std::vector<std::pair<int32_t, int32_t>> taken;
      for (int32_t o = pm.obs_offset; o < pm.obs_offset + pm.obs_count; ++o) {
        const int32_t u = keys[static_cast<size_t>(o)][static_cast<size_t>(b.CHOICE - 1)];
        if (u > 0 && sq[static_cast<size_t>(u)] > 0) taken.push_back({u, o});
      }
      if (taken.size() <= 3) continue;
      std::sort(taken.begin(), taken.end());
      std::vector<CorrelationPair> pairs;
      for (size_t t = 0; t < taken.size();) {
        const int32_t u = taken[t].first;
        float yi = 0, yq = 0;
        for (; t < taken.size() && taken[t].first == u; ++t) {
          yi += rec[static_cast<size_t>(taken[t].second)].IOBS;
          yq += rec[static_cast<size_t>(taken[t].second)].Q;
        }
        pairs.push_back({si[static_cast<size_t>(u)], yi / yq, job.keys.shell[static_cast<size_t>(u - 1)]});
      }
      const Correlation z = corfish(pairs);
      if (z.pairs > 3) {
        sum += static_cast<double>(z.pairs) * z.z;
        n += z.pairs;
      }
    }
    if (n > 3) score[static_cast<size_t>(c)] = {static_cast<float>(sum / n), n};
  }
  const AlternativeChoice c = choose_alternative(score);
  if (c.best == 0) return;
  s.NEWCHOICE[at] = c.best;
  s.RHO[at] = c.rho;
  s.NPAIR[at] = c.npair;
  s.DECISION[at] = c.decision;
}

TEST(IntensityCorrelation, BreedingStepAgreesWithThePlainComparison) {
  // Sparse data (partners of one bin) and dense data (many partners of
  // several bins).
  for (const double d_min : {3.0, 6.0}) {
    SCOPED_TRACE(d_min);
    test::ScratchDir dir(true);
    test::DataSetPlan plan = test::small_plan(60, 120, 17);
    plan.d_min = d_min;
    plan.mosaicity1 = 2.0e-3;
    plan.operators = {{0, 1, 0, 1, 0, 0, 0, 0, -1}};
    std::mt19937 rng(5);
    for (int32_t i = 0; i < plan.images; ++i) plan.reindex.push_back(static_cast<int32_t>(rng() % 2));
    ASSERT_TRUE(test::write_integrate_hkl("a.hkl", test::generate_data_set(plan)));
    test::write_file("PENWORT.INP", test::penwort_inp({"a.hkl"}));
    ScalingJob job;
    test::load_keyed_job(job);
    std::vector<AlternativeKeys> keys(static_cast<size_t>(job.obs.count));
    const auto n = static_cast<int32_t>(job.images.size());
    hklhash(job.crystal.operators(), 1, n, job.images, job.alt, job.keys, job.obs.indices, job.obs.records,
            keys);
    // Current choices: a mix of first and second alternatives.
    for (AlternativeIndexings& a : job.alt) a.CHOICE = a.NALT > 0 ? 1 + static_cast<int32_t>(rng() % 2) : 0;
    job.alt[3].CHOICE = 0;
    const ImageBlocks blocks = image_blocks(n, 3);
    PartnerIndex index;
    index.build(job.keys.NSLOT, blocks, job.images, job.alt, keys, job.obs.records);
    IndexingState fast = state_for(job.images.size()), plain = fast;
    BreedingScratch work(job.images.size());
    int32_t decided = 0;
    for (int32_t i = 1; i <= n; ++i) {
      choice1(i, job.images, job.alt, keys, job.obs.records, job.keys.shell, index, work, fast);
      plain_choice1(i, job, keys, plain);
      const auto at = static_cast<size_t>(i - 1);
      EXPECT_EQ(fast.NEWCHOICE[at], plain.NEWCHOICE[at]) << i;
      EXPECT_EQ(fast.DECISION[at], plain.DECISION[at]) << i;
      EXPECT_EQ(fast.NPAIR[at], plain.NPAIR[at]) << i;
      EXPECT_NEAR(fast.RHO[at], plain.RHO[at], 1e-6) << i;
      decided += fast.DECISION[at] == 1 ? 1 : 0;
    }
    EXPECT_GT(decided, n / 2);
  }
}

}  // namespace
}  // namespace zirp
