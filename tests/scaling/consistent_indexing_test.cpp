// The consistent indexing of all images (reference, comparison with it,
// selective breeding, re-indexing) on simulated data sets whose images
// were written in random merohedral settings: each included image's basis
// after re-indexing, compared with the simulator's true basis, must be the
// true one up to a rotation of the space group (with a reference) or up to
// one operator common to all images (without). Also: images that a sparse
// reference cannot judge, a key table of 3M slots on one thread, the
// completeness rule of the reference, and the listing against golden files.
#include "scaling/consistent_indexing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <regex>
#include <utility>

#include "engine_setup.hpp"
#include "indexing_fixture.hpp"
#include "scaling/engine_listing.hpp"
#include "scaling/intensity_correlation.hpp"

namespace zirp {
namespace {

using test::IntMatrix;
using test::ScratchDir;

struct Fixture {
  int32_t sg;
  std::array<double, 6> cell;
  std::vector<IntMatrix> twins;  // the settings the lattice allows beyond the group's
};

const Fixture kP4{75, {79.1, 79.1, 38.0, 90, 90, 90}, {{0, 1, 0, 1, 0, 0, 0, 0, -1}}};
const Fixture kP6{168, {61.0, 61.0, 93.0, 90, 90, 120}, {{0, 1, 0, 1, 0, 0, 0, 0, -1}}};
const Fixture kP3{143,
                  {61.0, 61.0, 93.0, 90, 90, 120},
                  {{0, 1, 0, 1, 0, 0, 0, 0, -1}, {-1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, -1, 0, -1, 0, 0, 0, 0, -1}}};

// `images` images of about `records` partial observations, each written in
// a random setting (the true one or a twin).
test::GeneratedDataSet data_set(const Fixture& f, int32_t images, int32_t records, double d_min,
                                uint64_t seed) {
  test::DataSetPlan plan;
  plan.cell = f.cell;
  plan.space_group = f.sg;
  plan.images = images;
  plan.records_per_image = records;
  plan.d_min = d_min;
  plan.mosaicity1 = 2.0e-3;
  plan.seed = seed;
  plan.operators = f.twins;
  std::mt19937 rng(static_cast<uint32_t>(seed));
  for (int32_t i = 0; i < images; ++i)
    plan.reindex.push_back(static_cast<int32_t>(rng() % (f.twins.size() + 1)));
  return test::generate_data_set(plan);
}

std::string keywords(const test::GeneratedDataSet& d, const std::string& extra) {
  const auto& c = d.plan.cell;
  char cell[160];
  std::snprintf(cell, sizeof cell, "%.2f %.2f %.2f %.1f %.1f %.1f", c[0], c[1], c[2], c[3], c[4], c[5]);
  return "INPUT_FILE= a.hkl\nOUTPUT_FILE= merged.hkl\nSPACE_GROUP_NUMBER= " + std::to_string(d.plan.space_group) +
         "\nUNIT_CELL_CONSTANTS= " + cell + "\nOVERLOAD= 1000000 AIR= 0.0\n" + extra;
}

// Phases 1 to 14 in the working folder.
void prepare(ScalingJob& job, const test::GeneratedDataSet& d, const std::string& extra) {
  ASSERT_TRUE(test::write_integrate_hkl("a.hkl", d));
  test::write_file("PENWORT.INP", keywords(d, extra));
  test::load_keyed_job(job);
  reference_phase(job);
}

// The rotation P with (basis after re-indexing) = P (true basis), rounded;
// false when it is not integral.
bool setting_of(const Difparm& after, const test::M3& truth, IntMatrix& p) {
  // Rows: the vectors. P = A T^-1.
  std::array<double, 9> t{}, inv{};
  for (int v = 0; v < 3; ++v)
    for (int c = 0; c < 3; ++c) t[static_cast<size_t>(3 * v + c)] = truth[static_cast<size_t>(3 * v + c)];
  const double det = t[0] * (t[4] * t[8] - t[5] * t[7]) - t[1] * (t[3] * t[8] - t[5] * t[6]) +
                     t[2] * (t[3] * t[7] - t[4] * t[6]);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inv[static_cast<size_t>(3 * r + c)] =
          (t[static_cast<size_t>(3 * r1 + c1)] * t[static_cast<size_t>(3 * r2 + c2)] -
           t[static_cast<size_t>(3 * r1 + c2)] * t[static_cast<size_t>(3 * r2 + c1)]) / det;
    }
  for (int r = 0; r < 3; ++r) {
    const Vec3 a = basis_vector(after, r);
    for (int c = 0; c < 3; ++c) {
      double v = 0;
      for (int k = 0; k < 3; ++k) v += a[static_cast<size_t>(k)] * inv[static_cast<size_t>(3 * k + c)];
      if (std::fabs(v - std::round(v)) > 0.05) return false;
      p[static_cast<size_t>(3 * r + c)] = static_cast<int32_t>(std::lround(v));
    }
  }
  return true;
}

// The coset of the space group that P belongs to, as the representatives
// of P h for a few general h: the true setting gives those of h.
using Signature = std::vector<std::array<int32_t, 3>>;
Signature signature(const std::vector<int32_t>& ml, const IntMatrix& p) {
  Signature s;
  for (const std::array<int32_t, 3>& h : {std::array<int32_t, 3>{1, 2, 3}, {3, 1, 5}, {2, 7, 4}, {5, 3, 1}}) {
    const std::array<int32_t, 3> x{p[0] * h[0] + p[1] * h[1] + p[2] * h[2], p[3] * h[0] + p[4] * h[1] + p[5] * h[2],
                                   p[6] * h[0] + p[7] * h[1] + p[8] * h[2]};
    s.push_back(test::representative(ml, x));
  }
  return s;
}

struct Verdict {
  double in_true_setting = 0.0;    // share of all images, included and truly indexed
  double in_common_setting = 0.0;  // share of all images, included in the most common setting
  int32_t cycles = 0;
  int32_t last_changes = -1;
};

Verdict judge(const ScalingJob& job, const test::GeneratedDataSet& d) {
  const Signature truth = signature(d.operators, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  std::map<Signature, int32_t> count;
  for (size_t i = 0; i < job.images.size(); ++i) {
    if (job.alt[i].CHOICE <= 0) continue;
    IntMatrix p{};
    if (setting_of(job.images[i].DIFPARM, d.images[i].true_basis, p)) ++count[signature(d.operators, p)];
  }
  Verdict v;
  const double n = static_cast<double>(job.images.size());
  v.in_true_setting = count[truth] / n;
  for (const auto& [s, c] : count) v.in_common_setting = std::max(v.in_common_setting, c / n);
  std::smatch m;
  const std::string lp = test::read_file("PENWORT.LP");
  const std::regex cycle(R"( CYCLE=\s*(\d+) NUMBER OF INCONSISTENTLY INDEXED IMAGES\s*(\d+))");
  for (auto it = std::sregex_iterator(lp.begin(), lp.end(), cycle); it != std::sregex_iterator(); ++it) {
    v.cycles = std::stoi((*it)[1]);
    v.last_changes = std::stoi((*it)[2]);
  }
  return v;
}

Verdict run_job(const test::GeneratedDataSet& d, const std::string& extra) {
  ScalingJob job;
  prepare(job, d, extra);
  consistent_indexing(job);
  job.listing.close();
  return judge(job, d);
}

// 300 images of 150 observations; `d_min` such that two images share about
// five reflections on average.
void expect_consistent(const Fixture& f, double d_min, test::ReferenceForm form, uint64_t seed) {
  ScratchDir dir(true);
  const test::GeneratedDataSet d = data_set(f, 300, 150, d_min, seed);
  ASSERT_GT(test::write_reference("ref.hkl", d, {form}), 1000);
  const Verdict with = run_job(d, "REFERENCE_DATA_SET= ref.hkl\nUSE_REFERENCE_IN_POSTREFINEMENT= TRUE\n");
  EXPECT_GE(with.in_true_setting, 0.99);
  EXPECT_EQ(with.cycles, 1);
  const Verdict without = run_job(d, "");
  EXPECT_GE(without.in_common_setting, 0.97);
  EXPECT_LT(without.cycles, 10);
  EXPECT_EQ(without.last_changes, 0);
  std::printf("  space group %d: %.1f %% truly indexed with a reference, %.1f %% in one setting "
              "without (%d cycles)\n",
              f.sg, 100 * with.in_true_setting, 100 * without.in_common_setting, without.cycles);
}

TEST(ConsistentIndexing, TetragonalImagesWithAndWithoutReference) { expect_consistent(kP4, 3.0, test::ReferenceForm::Kvo, 11); }
TEST(ConsistentIndexing, HexagonalImagesWithAndWithoutReference) { expect_consistent(kP6, 3.0, test::ReferenceForm::Five, 12); }
TEST(ConsistentIndexing, TrigonalImagesWithAndWithoutReference) { expect_consistent(kP3, 4.0, test::ReferenceForm::Seven, 13); }

TEST(ConsistentIndexing, ImagesTheReferenceCannotJudgeGoToTheBreeding) {
  // A reference of one in five reflections, and only to 6 Angstrom: many
  // images share too few reflections with it to be judged. Without image
  // selection they are not excluded but bred into the reference's setting.
  ScratchDir dir(true);
  const test::GeneratedDataSet d = data_set(kP4, 300, 150, 3.0, 21);
  test::ReferencePlan r;
  r.form = test::ReferenceForm::Five;
  r.fraction = 0.2;
  r.d_min = 6.0;
  ASSERT_GT(test::write_reference("ref.hkl", d, r), 100);
  ScalingJob job;
  prepare(job, d, "REFERENCE_DATA_SET= ref.hkl\n");
  ASSERT_FALSE(job.indexing.SELECT_BY_REFERENCE);
  // How many images the reference cannot judge.
  {
    std::vector<AlternativeIndexings> alt = job.alt;
    std::vector<AlternativeKeys> keys(static_cast<size_t>(job.obs.count));
    IndexingState s;
    s.RHO.assign(alt.size(), 0.0f);
    s.NPAIR.assign(alt.size(), 0);
    s.DECISION.assign(alt.size(), 0);
    const auto n = static_cast<int32_t>(alt.size());
    hklhash(job.crystal.operators(), 1, n, job.images, alt, job.keys, job.obs.indices, job.obs.records, keys);
    symm(1, n, job.images, alt, keys, job.obs.records, job.reference, job.keys.shell, s);
    int32_t unjudged = 0;
    for (size_t i = 0; i < alt.size(); ++i) unjudged += alt[i].NALT > 1 && s.NPAIR[i] == 0 ? 1 : 0;
    EXPECT_GT(unjudged, 60);
    std::printf("  sparse reference: %d of %zu images not judged by it\n", unjudged, alt.size());
  }
  consistent_indexing(job);
  job.listing.close();
  EXPECT_NE(test::read_file("PENWORT.LP").find(" NUMBER OF EXCLUDED IMAGES                    0"),
            std::string::npos);
  const Verdict v = judge(job, d);
  EXPECT_GE(v.in_true_setting, 0.97);
  std::printf("  sparse reference: %.1f %% truly indexed (%d cycles)\n", 100 * v.in_true_setting, v.cycles);
}

TEST(ConsistentIndexing, LargeKeyTableOnOneThread) {
  // The breeding's working storage grows with the key table; 3M slots must
  // not depend on the size of the calling thread's stack.
  ScratchDir dir(true);
  const test::GeneratedDataSet d = data_set(kP4, 40, 150, 3.0, 31);
  ASSERT_TRUE(test::write_integrate_hkl("a.hkl", d));
  test::write_file("PENWORT.INP", keywords(d, ""));
  ScalingJob job;
  test::load_job(job);
  describe_crystal(job);
  DataCrystal& cr = job.crystal;
  job.keys.NSLOT = prime(3'000'000);
  job.keys.flag = endorder();
  defkeys(cr.S2MIN, cr.S2MAX, cr.symmetry.abstyp, cr.operators(), cr.rbasis, job.keys);
  reference_phase(job);
  consistent_indexing(job);
  job.listing.close();
  const Verdict v = judge(job, d);
  EXPECT_GE(v.in_common_setting, 0.9);
  EXPECT_EQ(v.last_changes, 0);
}

TEST(ConsistentIndexing, ReferenceMustCoverMoreThanHalfOfTheUniqueReflections) {
  ScratchDir dir(true);
  // A data set with an even number of possible unique reflections, so that
  // a reference can hold exactly half of them.
  const test::GeneratedDataSet d = data_set(kP4, 6, 60, 3.0, 42);
  ScalingJob job;
  prepare(job, d, "");
  const int32_t nunique = job.crystal.unique.NUNIQUE;
  ASSERT_EQ(nunique % 2, 0) << nunique;
  std::vector<std::string> records;
  for (size_t p = 0; p < job.keys.key.size(); ++p) {
    const auto w = key_words(job.keys.flag, job.keys.key[p]);
    if (job.keys.key[p] != 0 && w[3] == 1)
      records.push_back(std::to_string(w[0]) + " " + std::to_string(w[1]) + " " + std::to_string(w[2]) + " 100 10");
  }
  ASSERT_EQ(static_cast<int32_t>(records.size()), nunique);
  // Exactly half is not enough; one more is.
  for (const auto& [extra, selects] : {std::pair{0, false}, std::pair{1, true}}) {
    const auto n = static_cast<size_t>(nunique / 2 + extra);
    std::string text;
    for (size_t i = 0; i < n; ++i) text += records[i] + "\n";
    test::write_file("ref.hkl", text);
    job.par.REFERENCE_DATA_SET = "ref.hkl";
    job.par.USE_REFERENCE_IN_POSTREFINEMENT = " TRUE ";
    reference_phase(job);
    EXPECT_EQ(job.reference.NREF, static_cast<int32_t>(n));
    EXPECT_EQ(job.indexing.SELECT_BY_REFERENCE, selects) << n << " of " << nunique;
  }
}

TEST(ConsistentIndexing, SingleAlternativeImages) {
  // P422: the lattice allows one indexing only.
  ScratchDir dir(true);
  const Fixture p422{89, {79.1, 79.1, 38.0, 90, 90, 90}, {}};
  const test::GeneratedDataSet d = data_set(p422, 20, 80, 3.0, 51);
  ScalingJob job;
  prepare(job, d, "");
  consistent_indexing(job);
  job.listing.close();
  const std::vector<std::string> lp = test::lines_of(test::read_file("PENWORT.LP"));
  for (const char* l : {" NUMBER OF UNIQUELY INDEXED IMAGES           20",
                               " IMAGES WITH MULTIPLE INDEXING CHOICES        0",
                               " NUMBER OF POSSIBLE UNIT CELL SETTINGS        1",
                               " CYCLE=  1 NUMBER OF INCONSISTENTLY INDEXED IMAGES       0 NUMBER OF COMPARED IMAGES      20",
                               " NUMBER OF CONSISTENTLY INDEXED IMAGES      20"})
    EXPECT_NE(std::find(lp.begin(), lp.end(), l), lp.end()) << l;
  EXPECT_EQ(std::count_if(lp.begin(), lp.end(), [](const std::string& l) { return l.find(" CYCLE=") == 0; }), 1);
  // The per-alternative keys and the breeding's per-image state are freed
  // before scaling; the chosen keys, RHO and NPAIR stay.
  EXPECT_EQ(job.okeys.alternative.capacity(), 0u);
  EXPECT_EQ(job.indexing.DECISION.capacity(), 0u);
  EXPECT_EQ(job.indexing.NEWCHOICE.capacity(), 0u);
  EXPECT_EQ(job.okeys.chosen.size(), static_cast<size_t>(job.obs.count));
  EXPECT_EQ(job.indexing.RHO.size(), job.images.size());
}

// The listing from the reference block on, compared with
// tests/scaling/golden/<name> (written instead with ZIRP_WRITE_GOLDEN set).
void expect_golden_tail(const std::string& name) {
  const std::string lp = test::read_file("PENWORT.LP");
  const size_t at = lp.find(" NUMBER OF UNIQUE REFERENCE REFLECTIONS");
  ASSERT_NE(at, std::string::npos);
  const size_t from = lp.rfind(rule_line(), at);
  const std::string tail = lp.substr(lp.rfind('\n', from - 1) + 1);
  const std::string path = std::string(ZIRP_SOURCE_DIR) + "/tests/scaling/golden/" + name;
  if (std::getenv("ZIRP_WRITE_GOLDEN") != nullptr) test::write_file(path, tail);
  EXPECT_EQ(tail, test::read_file(path)) << name;
}

// Phases 14, 15 and 18 on 16 images: the listing from the reference block
// on. Without a reference (none named, though one is asked for in
// post-refinement) the breeding decides; with a complete one the
// reference selects the images and is then put on their scale.
TEST(ConsistentIndexing, Listings) {
  struct Row {
    uint64_t seed;
    bool reference;
    std::string keywords, golden;
  };
  const Row rows[] = {
      {61, false, "USE_REFERENCE_IN_POSTREFINEMENT= TRUE\nVERBOSE= 1\n",
       "indexing_without_reference.LP"},
      {62, true, "REFERENCE_DATA_SET= ref.hkl\nUSE_REFERENCE_IN_POSTREFINEMENT= TRUE\nVERBOSE= 2\n",
       "indexing_with_reference.LP"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.golden);
    ScratchDir dir(true);
    const test::GeneratedDataSet d = data_set(kP4, 16, 150, 4.0, row.seed);
    if (row.reference) {
      ASSERT_GT(test::write_reference("ref.hkl", d, {test::ReferenceForm::Kvo}), 100);
    }
    ScalingJob job;
    prepare(job, d, row.keywords);
    consistent_indexing(job);
    reference_after_scaling(job);
    job.listing.close();
    expect_golden_tail(row.golden);
    if (!row.reference) continue;
    // The simulated observations are the true intensities times Q, and the
    // reference holds the true intensities: a factor of 1.
    std::smatch m;
    const std::string lp = test::read_file("PENWORT.LP");
    ASSERT_TRUE(std::regex_search(lp, m, std::regex(R"(applied to external reference data set +(\S+))")));
    EXPECT_NEAR(std::stod(m[1]), 1.0, 0.02);
    for (size_t i = 0; i < job.images.size(); ++i)
      if (job.alt[i].CHOICE > 0) {
        EXPECT_GT(job.indexing.RHO[i], 0.5f) << i;
      }
  }
}

}  // namespace
}  // namespace zirp
