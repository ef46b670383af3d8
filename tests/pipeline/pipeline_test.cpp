// The whole road from simulated stills to merged intensities: every step of
// zirp on about 40 small stills of a P 43 21 2 crystal (some blank, one all
// zero, one of another size), run three ways, each in a fresh folder: zirp
// with one job, zirp_par with one job of 4 threads, zirp_par with 3 jobs of
// the worker programs through forkzirp. The runs must agree byte for byte,
// and their results are held against the simulator's truth: which images
// are kept and indexed, the cell vectors of each image, and the merged
// intensities. penwort on the same INTEGRATE.HKL with the same keywords
// must write the same merged records.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline_files.hpp"
#include "sim/sim_truth.hpp"
#include "support/correlation.hpp"
#include "support/scratch_dir.hpp"

namespace zirp::test {
namespace {

constexpr const char* kAllSteps = "XYCORR FILTER INIT COLSPOT POWDER ZODUVA INTEGRATE CORRECT";

// About 40 small stills. Reflections are broadened by a small crystal, a
// moderate mosaicity and a wide bandwidth, so that most unique reflections
// to 3 Angstrom are seen five times or more, yet narrow enough that the
// spots fix each orientation to a few hundredths of a degree.
std::vector<std::string> simulator_options() {
  return {"--images",       "40",  "--detector",  "small", "--zero-images",  "7",
          "--odd-size-images", "13", "--dmin",    "3.0",   "--mosaicity",    "0.1",
          "--crystal-size", "0.2", "--bandwidth", "0.006", "--photon-scale", "0.004",
          "--seed",         "5",   "--jobs",      "2",     "--job",          kAllSteps};
}

using V3 = std::array<double, 3>;

double angle_deg(const V3& u, const V3& v) {
  const double d = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
  const double nu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  const double nv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return std::acos(std::clamp(d / (nu * nv), -1.0, 1.0)) * 180.0 / M_PI;
}

// The image blocks of KPARM.ZIRP: image number -> cell vectors a, b, c.
std::map<int, std::array<V3, 3>> kparm_cells(const fs::path& file) {
  const std::vector<std::string> lines = lines_of(read_file(file));
  std::map<int, std::array<V3, 3>> cells;
  if (lines.size() < 4) return cells;
  int nimg = 0, nseg = 0;
  std::istringstream(lines[1]) >> nimg >> nseg;
  size_t at = 4 + static_cast<size_t>(nseg);
  for (int i = 0; i < nimg && at + 9 <= lines.size(); ++i, at += 9) {
    std::array<V3, 3> abc{};
    for (int v = 0; v < 3; ++v) {
      std::istringstream(lines[at + 2 + static_cast<size_t>(v)]) >> abc[v][0] >> abc[v][1] >>
          abc[v][2];
    }
    cells[std::stoi(lines[at])] = abc;
  }
  return cells;
}

// The unique reflection of (h, k, l) in point group 422 with Friedel mates
// merged: the largest of its 16 equivalents.
std::array<int, 3> unique_422(int h, int k, int l) {
  const std::array<std::array<int, 3>, 8> ops = {{{h, k, l},
                                                  {-h, -k, l},
                                                  {-k, h, l},
                                                  {k, -h, l},
                                                  {-h, k, -l},
                                                  {h, -k, -l},
                                                  {k, h, -l},
                                                  {-k, -h, -l}}};
  std::array<int, 3> best = ops[0];
  for (const auto& o : ops) {
    best = std::max(best, o);
    best = std::max(best, {-o[0], -o[1], -o[2]});
  }
  return best;
}

// Systematically absent in P 43 21 2 (unique reflections as unique_422
// gives them): h00 with h odd, 00l with l not a multiple of 4.
bool absent_p43212(const std::array<int, 3>& u) {
  if (u[1] == 0 && u[2] == 0) return u[0] % 2 != 0;
  if (u[0] == 0 && u[1] == 0) return u[2] % 4 != 0;
  return false;
}

// Data records of a KVO_ASCII file.
struct Record {
  int h, k, l;
  double i, sigma;
};
std::vector<Record> kvo_records(const fs::path& file) {
  std::vector<Record> out;
  for (const std::string& l : lines_of(read_file(file))) {
    if (l.empty() || l[0] == '!') continue;
    Record r{};
    std::istringstream(l) >> r.h >> r.k >> r.l >> r.i >> r.sigma;
    out.push_back(r);
  }
  return out;
}

std::string data_records(const fs::path& file) {
  std::string out;
  for (const std::string& l : lines_of(read_file(file))) {
    if (!l.empty() && l[0] != '!') out += l + "\n";
  }
  return out;
}

struct RunCase {
  const char* program;
  const char* keywords;
  const char* plan;  // a line the job plan writes for each worker step
};

// Post-refinement beyond the default scale-only cycle: the partiality of a
// still is only as good as its mosaicity, beam and orientation.
constexpr const char* kPostrefinement =
    "POSTREFINE= SKALA B-FACTOR MOSAICITY BEAM ORIENTATION CELL\n"
    "POSTREFINE= SKALA B-FACTOR MOSAICITY BEAM ORIENTATION CELL\n"
    "POSTREFINE= SKALA B-FACTOR MOSAICITY BEAM ORIENTATION CELL\n";

TEST(Pipeline, ThreeRunsAgreeAndMatchTheTruth) {
  ScratchDir top;
  const fs::path sim = top.path() / "sim";
  ASSERT_EQ(run_simulator(sim.string(), simulator_options()), 0);
  const TruthTable images((sim / "truth_images.txt").string());

  const RunCase cases[] = {
      {"zirp", "MAXIMUM_NUMBER_OF_JOBS= 1\n", " number of OpenMP threads used   1"},
      {"zirp_par", "MAXIMUM_NUMBER_OF_JOBS= 1\nMAXIMUM_NUMBER_OF_PROCESSORS= 4\n",
       " number of OpenMP threads used   4"},
      {"zirp_par", "MAXIMUM_NUMBER_OF_JOBS= 3\n", " tasks   3"},
  };
  const std::vector<std::string> compared = {"SPOT.ZIRP", "KPARM.ZIRP", "GKPARM.ZIRP",
                                             "INTEGRATE.HKL", "ZIRP_ASCII.HKL"};
  const SearchPath path(program_dirs());
  std::map<std::string, std::string> first;  // file -> text of run 1
  for (int n = 0; n < 3; ++n) {
    const RunCase& c = cases[n];
    SCOPED_TRACE(std::string(c.program) + " " + c.keywords);
    const fs::path dir = top.path() / ("run" + std::to_string(n + 1));
    make_run_folder(dir, sim, std::string(c.keywords) + kPostrefinement);
    const ProgramRun run = run_driver(c.program, dir);
    ASSERT_EQ(run.status, 0) << last_line(run);
    EXPECT_NE(run.out.find(" Total elapsed wall-clock time for ZIRP "), std::string::npos);
    // The plan line once in the header of each worker step.
    size_t plans = 0;
    for (size_t at = run.out.find(c.plan); at != std::string::npos;
         at = run.out.find(c.plan, at + 1))
      ++plans;
    EXPECT_GE(plans, 4u) << c.plan;
    // Every run writes every compared file: one that a run left out fails
    // as surely as one that differs.
    for (const std::string& f : compared) {
      if (!fs::exists(dir / f)) {
        ADD_FAILURE() << f << " not written";
        continue;
      }
      const std::string text = without_dates(dir / f);
      if (n == 0) {
        first[f] = text;
      } else {
        EXPECT_TRUE(first.count(f) == 1 && first[f] == text) << f << " differs from run 1";
      }
    }
  }
  const fs::path run1 = top.path() / "run1";

  // FILTER keeps every hit and drops the all-zero image; the image of
  // another size never enters the image list, so no later step reads it.
  std::set<int> kept;
  {
    std::istringstream in(read_file(run1 / "SHOTNUMBERS"));
    for (int i; in >> i;) kept.insert(i);
  }
  std::vector<int> hits;
  for (size_t r = 0; r < images.size(); ++r) {
    const std::string kind = images.text(r, "kind");
    const int image = images.integer(r, "image");
    if (kind == "hit") {
      hits.push_back(image);
      EXPECT_TRUE(kept.count(image)) << "hit " << image << " dropped by FILTER";
    }
    if (kind == "zero" || kind == "size") {
      EXPECT_FALSE(kept.count(image)) << kind << " " << image;
    }
  }
  ASSERT_GE(hits.size(), 30u);

  // Indexing: no blank image, at least 95 % of the hits, each image's cell
  // vectors within 0.1 degree of its truth up to the lattice's symmetry
  // (each found vector along one of +-a, +-b, +-c of the truth, all three
  // taken once).
  const std::map<int, std::array<V3, 3>> cells = kparm_cells(run1 / "KPARM.ZIRP");
  size_t indexed_hits = 0;
  for (size_t r = 0; r < images.size(); ++r) {
    const int image = images.integer(r, "image");
    const auto found = cells.find(image);
    if (found == cells.end()) continue;
    ASSERT_EQ(images.text(r, "kind"), "hit") << "image " << image << " in KPARM.ZIRP";
    ++indexed_hits;
    const std::array<V3, 3> truth = {
        V3{images.num(r, "ax"), images.num(r, "ay"), images.num(r, "az")},
        V3{images.num(r, "bx"), images.num(r, "by"), images.num(r, "bz")},
        V3{images.num(r, "cx"), images.num(r, "cy"), images.num(r, "cz")}};
    std::set<int> axes;
    for (const V3& v : found->second) {
      double best = 180.0;
      int best_axis = -1;
      for (int t = 0; t < 3; ++t) {
        const double a = angle_deg(v, truth[t]);
        const double to_axis = std::min(a, 180.0 - a);
        if (to_axis < best) {
          best = to_axis;
          best_axis = t;
        }
      }
      EXPECT_LT(best, 0.1) << "image " << image;
      axes.insert(best_axis);
    }
    EXPECT_EQ(axes.size(), 3u) << "image " << image;
  }
  EXPECT_GE(static_cast<double>(indexed_hits), 0.95 * static_cast<double>(hits.size()));

  ASSERT_EQ(first.count("GKPARM.ZIRP"), 1u) << "no GKPARM.ZIRP";
  ASSERT_EQ(first.count("ZIRP_ASCII.HKL"), 1u) << "no ZIRP_ASCII.HKL";

  // Merged intensities: the records of a unique reflection averaged (those
  // marked invalid left out) against the true intensities.
  std::map<std::array<int, 3>, double> truth;
  const TruthTable unique((sim / "truth_unique.txt").string());
  for (size_t r = 0; r < unique.size(); ++r) {
    truth[unique_422(unique.integer(r, "h"), unique.integer(r, "k"), unique.integer(r, "l"))] =
        unique.num(r, "i_true");
  }
  std::map<std::array<int, 3>, std::pair<double, int>> merged;
  for (const Record& rec : kvo_records(run1 / "ZIRP_ASCII.HKL")) {
    if (rec.sigma < 0.0) continue;
    auto& m = merged[unique_422(rec.h, rec.k, rec.l)];
    m.first += rec.i;
    m.second += 1;
  }
  std::vector<double> x, y;
  // The truth lists the unique reflections to dmin of the true cell; the
  // merged file may reach a hair beyond with the refined cells.
  const TruthRun run_info((sim / "truth_run.txt").string());
  const std::vector<double> cell = run_info.nums("cell");
  const double dmin = run_info.num("dmin");
  for (const auto& [key, m] : merged) {
    if (absent_p43212(key)) continue;  // written, but no unique reflection
    const auto t = truth.find(key);
    if (t == truth.end()) {
      const double d = 1.0 / std::sqrt((key[0] * key[0] + key[1] * key[1]) / (cell[0] * cell[0]) +
                                       key[2] * key[2] / (cell[2] * cell[2]));
      EXPECT_GT(d, 0.99 * dmin) << "merged reflection " << key[0] << " " << key[1] << " "
                                << key[2] << " is no unique reflection of the truth";
      continue;
    }
    x.push_back(m.first / m.second);
    y.push_back(t->second);
  }
  ASSERT_GE(x.size(), truth.size() / 2) << "merged reflections";
  // Counting noise at the records' own SIGMA would allow about 0.9995. Each
  // intensity is divided by its image's own gain estimate (variance over
  // mean in 7 x 7 pixel boxes, a median over 7 x 7 boxes), which on about
  // one background photon per pixel scatters by some 6 % over the detector;
  // that, more than the partiality model, holds the merged set near 0.998.
  EXPECT_GE(pearson(x, y), 0.998);

  // penwort on run 1's INTEGRATE.HKL with the same keywords.
  const fs::path pw = top.path() / "penwort";
  fs::create_directories(pw);
  fs::copy_file(run1 / "INTEGRATE.HKL", pw / "INTEGRATE.HKL");
  std::ofstream(pw / "PENWORT.INP", std::ios::binary)
      << "INPUT_FILE= INTEGRATE.HKL\n"
      << read_file(run1 / "ZIRP.INP") << "OUTPUT_FILE= ZIRP_ASCII.HKL\n";
  const ProgramRun p = run_program(bin_dir() + "/scaling/penwort", pw);
  ASSERT_EQ(p.status, 0) << last_line(p);
  EXPECT_EQ(data_records(pw / "ZIRP_ASCII.HKL"), data_records(run1 / "ZIRP_ASCII.HKL"));
}

}  // namespace
}  // namespace zirp::test
