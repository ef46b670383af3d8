// Scaling and merging of simulated stills against the simulation's truth:
// P2(1)2(1)2(1) images with scales 0.3-3, counting noise and Q of the
// still model, run in this process from the integrated reflection file to
// the merged file. The initial scale factors match the true relative
// scales, the merged intensities correlate with the true ones, the Wilson
// B-factor is the simulated one, and the anomalous signal shows in Pano
// only where there is one. The SUMMARY OF DATA REDUCTION is recomputed
// from the observations fed to the merging by an independent script
// (tests/scaling_ref/merging_statistics.py: numpy and gemmi).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <sstream>

#include "engine_setup.hpp"
#include "merging_fixture.hpp"
#include "scaling/consistent_indexing.hpp"
#include "scaling/initial_scaling.hpp"
#include "support/correlation.hpp"
#include "scaling/mcanalyze.hpp"
#include "scaling/predicted_corrections.hpp"
#include "scaling/reference_data.hpp"

namespace zirp {
namespace {

using test::ScratchDir;

struct Merging {
  test::GeneratedDataSet data;
  MergingReport report;
  std::vector<float> scale;  // SCALE of each image after the initial scaling
  std::vector<int32_t> choice;
  std::string listing, merged;
  std::string observations;  // the input of the statistics script
  // The merged file read back by the reference reader: its count and the
  // intensity of each unique reflection (crystal setting).
  int32_t nref = 0;
  std::map<std::array<int32_t, 3>, double> reference;
};

// The statistics script's input: symmetry, limits, error model, the key
// table (indices, sign word, shell) and the observations fed to the
// merging, in the order it takes them.
std::string script_input(const ScalingJob& job, const VarianceModel& vab) {
  std::string s;
  char buf[160];
  std::snprintf(buf, sizeof buf, "SG %d\nS2 %.9g %.9g\nAB %.9g %.9g\n", job.par.SPACE_GROUP_NUMBER,
                job.crystal.S2MIN, job.crystal.S2MAX, vab.a, vab.b);
  s += buf;
  int32_t nkeys = 0;
  for (int8_t sh : job.keys.shell) nkeys += sh > 0;
  s += "KEYS " + std::to_string(nkeys) + "\n";
  for (size_t k = 0; k < job.keys.shell.size(); ++k) {
    if (job.keys.shell[k] < 1) continue;
    const std::array<int32_t, 4> w = key_words(job.keys.flag, job.keys.key[k]);
    std::snprintf(buf, sizeof buf, "%d %d %d %d %d\n", w[0], w[1], w[2], w[3], job.keys.shell[k]);
    s += buf;
  }
  std::string obs;
  int32_t n = 0;
  for (const InputFileData& f : job.files)
    for (int32_t i = f.image_offset; i < f.image_offset + f.image_count; ++i) {
      if (job.alt[static_cast<size_t>(i)].CHOICE < 1) continue;
      const ImageParameters& im = job.images[static_cast<size_t>(i)];
      for (int32_t o = im.obs_offset; o < im.obs_offset + im.obs_count; ++o) {
        const ObservedIndices& h = job.obs.indices[static_cast<size_t>(o)];
        const ObservationRecord& r = job.obs.records[static_cast<size_t>(o)];
        std::snprintf(buf, sizeof buf, "%d %d %d %.9g %.9g %.9g\n", h[0], h[1], h[2], r.IOBS, r.SIGMA, r.Q);
        obs += buf;
        ++n;
      }
    }
  return s + "OBS " + std::to_string(n) + "\n" + obs;
}

Merging run(const test::DataSetPlan& plan) {
  ScratchDir dir(true);
  Merging r;
  r.data = test::generate_data_set(plan);
  EXPECT_TRUE(test::write_integrate_hkl("a.hkl", r.data));
  test::write_file("PENWORT.INP", "INPUT_FILE= a.hkl\nOUTPUT_FILE= merged.hkl\n"
                                  "SPACE_GROUP_NUMBER= 19 UNIT_CELL_CONSTANTS= 40 50 60 90 90 90\n"
                                  "OVERLOAD= 1000000 AIR= 0.0\n");
  std::fflush(stdout);
  ScalingJob job;
  test::load_keyed_job(job);
  reference_phase(job);
  consistent_indexing(job);
  initial_scale_factors(job, job.okeys.chosen);
  predict_corrections(job);
  reference_after_scaling(job);
  for (const ImageParameters& im : job.images) r.scale.push_back(im.DIFPARM[DifparmLayout::scale]);
  for (const AlternativeIndexings& a : job.alt) r.choice.push_back(a.CHOICE);
  r.report = mcanalyze(job);
  test::put_in_place(job.results);
  r.observations = script_input(job, r.report.vab);
  job.listing.close();
  const DataCrystal& cr = job.crystal;
  const ReferenceTable ref = read_reference(0, "merged.hkl", cr.operators(), cr.rbasis, cr.S2MIN, cr.S2MAX, job.keys);
  r.nref = ref.NREF;
  for (size_t k = 0; k < ref.sigma.size(); ++k)
    if (ref.sigma[k] > 0.0f) {
      const std::array<int32_t, 4> w = key_words(job.keys.flag, job.keys.key[k]);
      r.reference[test::representative(r.data.operators, {w[0], w[1], w[2]})] = ref.intensity[k];
    }
  r.listing = test::read_file("PENWORT.LP");
  if (std::getenv("ZIRP_DUMP_MERGING") != nullptr) test::write_file(std::getenv("ZIRP_DUMP_MERGING"), r.listing + "\n====\n" + r.observations);
  r.merged = test::read_file("merged.hkl");
  return r;
}

// Merged intensities from the file: half-sets and Friedel mates combined
// by inverse variance, by unique reflection (crystal setting).
std::map<std::array<int32_t, 3>, double> merged_intensities(const Merging& r) {
  std::map<std::array<int32_t, 3>, std::pair<double, double>> sums;
  std::istringstream in(r.merged.substr(r.merged.find("!END_OF_HEADER")));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line) && line[0] != '!') {
    std::array<int32_t, 3> h{};
    double i = 0, s = 0;
    std::istringstream(line) >> h[0] >> h[1] >> h[2] >> i >> s;
    auto& x = sums[test::representative(r.data.operators, h)];
    x.first += i / (s * s);
    x.second += 1.0 / (s * s);
  }
  std::map<std::array<int32_t, 3>, double> out;
  for (const auto& [h, x] : sums) out[h] = x.first / x.second;
  return out;
}

using test::pearson;

// The 30 rows of the summary.
std::vector<std::string> summary_rows(const std::string& listing) {
  const size_t at = listing.find("  RESLIM  OBSERVED");
  std::vector<std::string> lines = test::lines_of(listing.substr(at));
  return std::vector<std::string>(lines.begin() + 1, lines.begin() + 31);
}

// Columns of a summary row: [first, last) and decimals (-1: integer,
// -2: mark).
struct Column {
  const char* name;
  size_t first, last;
  int decimals;
};
const Column kColumns[] = {{"RESLIM", 0, 9, 3},    {"OBSERVED", 9, 18, -1}, {"UNIQUE", 18, 26, -1},
                           {"POSSIBLE", 27, 35, -1}, {"COMPLETE", 36, 44, 1}, {"I/SIGMA", 45, 53, 1},
                           {"CHI-test", 54, 64, 3},  {"Rmrgd-F", 64, 72, 1}, {"CC(1/2)", 72, 80, 1},
                           {"mark", 80, 81, -2},     {"NFREE", 81, 89, -1},  {"Pano", 89, 97, 2},
                           {"mark", 97, 98, -2},     {"N-", 98, 104, -1},    {"N+", 104, 110, -1}};

// Every column of the summary against the script's recomputation: counts
// and marks equal, reals within one unit of the last printed digit.
void expect_summary_as_recomputed(const Merging& r) {
  const test::ProgramRun p = test::run_program(
      "/usr/bin/python3", ".", r.observations,
      {std::string(ZIRP_SOURCE_DIR) + "/tests/scaling_ref/merging_statistics.py"});
  ASSERT_EQ(p.status, 0) << p.out;
  const std::vector<std::string> script = p.lines();
  const std::vector<std::string> rows = summary_rows(r.listing);
  ASSERT_EQ(script.size(), rows.size());
  for (size_t s = 0; s < rows.size(); ++s) {
    std::istringstream in(script[s]);
    for (const Column& c : kColumns) {
      SCOPED_TRACE(std::string(c.name) + " of shell " + std::to_string(s + 1) + ": " + rows[s]);
      std::string want;
      in >> want;
      const std::string got = rows[s].substr(c.first, c.last - c.first);
      if (c.decimals == -2) {
        EXPECT_EQ(got, want == "Y" ? "*" : " ");
      } else if (c.decimals == -1) {
        EXPECT_EQ(std::stol(got), std::stol(want));
      } else {
        EXPECT_NEAR(std::stod(got), std::stod(want), std::pow(10.0, -c.decimals) * 1.0001);
      }
    }
  }
}

TEST(MergingEndToEnd, ScalesAndMergedIntensitiesMatchTheTruth) {
  const Merging r = run(test::merging_plan(60, 250, 3));
  // Every image scaled; SCALE / true scale the same for all within 1 %.
  double mean_log = 0.0;
  for (size_t i = 0; i < r.scale.size(); ++i) {
    ASSERT_EQ(r.choice[i], 1) << i;
    mean_log += std::log(r.scale[i] / r.data.images[i].scale) / static_cast<double>(r.scale.size());
  }
  double worst = 0.0;
  for (size_t i = 0; i < r.scale.size(); ++i)
    worst = std::max(worst, std::fabs(std::log(r.scale[i] / r.data.images[i].scale) - mean_log));
  EXPECT_LT(worst, 0.01);
  std::printf("largest relative scale error %.4f\n", worst);

  const auto merged = merged_intensities(r);
  std::vector<double> x, y;
  for (const auto& [h, i] : merged) {
    x.push_back(i);
    y.push_back(test::true_intensity(r.data, h));
  }
  const double cc = pearson(x, y);
  std::printf("merged intensities: %zu unique reflections, CC with the truth %.5f\n", x.size(), cc);
  EXPECT_GE(cc, 0.999);
  // The reference reader takes the file back: the same unique reflections
  // but the systematically absent ones (h00, 0k0, 00l of odd index in
  // P2(1)2(1)2(1)), with the same combined intensities (a negative one read
  // as 0).
  EXPECT_EQ(r.nref, static_cast<int32_t>(r.reference.size()));
  size_t present = 0;
  for (const auto& [h, i] : merged) {
    const int32_t zeros = (h[0] == 0) + (h[1] == 0) + (h[2] == 0);
    if (zeros == 2 && (h[0] + h[1] + h[2]) % 2 != 0) {
      EXPECT_EQ(r.reference.count(h), 0u);
      continue;
    }
    ++present;
    SCOPED_TRACE(std::to_string(h[0]) + " " + std::to_string(h[1]) + " " + std::to_string(h[2]));
    ASSERT_EQ(r.reference.count(h), 1u);
    EXPECT_NEAR(r.reference.at(h), std::max(0.0, i), 1e-3 * std::fabs(i) + 1e-3);
  }
  EXPECT_EQ(r.reference.size(), present);
  // The simulated fall-off exp(-5 / d^2) is a Wilson B of 10.
  EXPECT_NEAR(r.report.wilson.B, 10.0f, 1.0f);
  EXPECT_GT(r.report.wilson.correlation, 0.9f);
  // No anomalous signal: Pano stays within chance.
  for (const ShellRow& s : r.report.shells) EXPECT_LT(s.pano, 3.5f);
  expect_summary_as_recomputed(r);
}

// A 10 % Bijvoet difference shows in Pano at low resolution, where the
// differences stand well above the noise.
TEST(MergingEndToEnd, AnomalousSignalAndTheRecomputedSummary) {
  test::DataSetPlan plan = test::merging_plan(60, 250, 4);
  plan.anomalous = 0.1;
  const Merging r = run(plan);
  int32_t marked = 0;
  for (size_t s = 0; s < 10; ++s) marked += r.report.shells[s].pano_mark;
  std::printf("Pano of the first shells:");
  for (size_t s = 0; s < 10; ++s) std::printf(" %.2f", r.report.shells[s].pano);
  std::printf("\n");
  EXPECT_GE(marked, 8);
  expect_summary_as_recomputed(r);
}

}  // namespace
}  // namespace zirp
