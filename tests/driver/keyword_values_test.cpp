// Every number keyword of ZIRP.INP set in turn to 0, -1, a huge value and
// NaN, with the driver run through all its steps on two small simulated
// stills: each run ends normally or with a line that names what is wrong
// and an exit status below 128; none crashes, runs away or stops with an
// internal error.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/keyword_table.hpp"
#include "search_path.hpp"
#include "sim/sim_truth.hpp"
#include "support/run_program.hpp"
#include "support/scratch_dir.hpp"
#include "support/text_lines.hpp"
#include "support/whole_files.hpp"

namespace zirp {
namespace {

namespace fs = std::filesystem;

// The longest a case may take (a whole run on the two images takes about
// half a second); a run beyond it counts as a search that does not end.
constexpr const char* kMostSeconds = "20";

struct Case {
  std::string keyword;
  std::string value;
  std::string lines;  // the keyword's lines added to ZIRP.INP
};

// The keyword with each of its values set to `value`; a segment keyword on
// its segment, which gets the axes it needs when they are not the keyword
// itself.
Case make_case(const Keyword& k, const std::string& value) {
  std::string numbers;
  for (int i = 0; i < k.count; ++i) numbers += " " + value;
  const std::string line = std::string(k.name) + numbers + "\n";
  std::string lines;
  if (k.occurs == Occurrence::SegmentPart || k.occurs == Occurrence::NewSegment) {
    lines = k.occurs == Occurrence::NewSegment ? line : "SEGMENT= 1 512 1 512\n" + line;
    for (const char* axis :
         {"DIRECTION_OF_SEGMENT_X-AXIS= 1 0 0\n", "DIRECTION_OF_SEGMENT_Y-AXIS= 0 1 0\n"}) {
      if (!std::string(axis).starts_with(k.name)) lines += axis;
    }
  } else {
    lines = line;
  }
  return {std::string(k.name), value, lines};
}

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const Keyword& k : keyword_table()) {
    const bool ints = k.kind == ValueKind::Integers;
    if (!ints && k.kind != ValueKind::Reals && k.kind != ValueKind::StoeWords) continue;
    for (const char* v : {"0", "-1", ints ? "2147483647" : "1E30", "NaN"}) {
      cases.push_back(make_case(k, v));
    }
  }
  return cases;
}

enum class Outcome { RanNormally, RefusedByRange, RefusedByReader, StoppedInAStep, Bad };

struct Result {
  Outcome outcome = Outcome::Bad;
  std::string why;  // for a bad outcome: the status and the last lines
};

Result classify(const test::ProgramRun& run) {
  std::string error;
  bool step_started = false;
  for (const std::string& l : run.lines()) {
    // A step's banner; the driver's own comes first.
    if (l.starts_with(" ***** ") && !l.starts_with(" ***** ZIRP ")) step_started = true;
    if (error.empty() && l.find("!!! ERROR !!!") != std::string::npos) error = l;
  }
  const bool internal = run.out.find("ASSERT") != std::string::npos;
  if (run.status == 0 && !internal) return {Outcome::RanNormally, {}};
  if (run.status > 0 && run.status < 128 && !error.empty() && !internal) {
    if (step_started) return {Outcome::StoppedInAStep, {}};
    if (error.find(" IS OUTSIDE THE RANGE ") != std::string::npos) {
      return {Outcome::RefusedByRange, {}};
    }
    return {Outcome::RefusedByReader, {}};
  }
  const std::vector<std::string> lines = run.lines();
  std::string tail;
  for (size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i) {
    tail += "\n" + lines[i];
  }
  return {Outcome::Bad, "status " + std::to_string(run.status) + tail};
}

TEST(KeywordValues, EveryNumberKeywordAtZeroMinusOneHugeAndNanEndsWithANamedLine) {
  test::ScratchDir top;
  const fs::path sim = top.path() / "sim";
  const std::vector<std::string> two_small_stills = {
      "--images",   "2",     "--detector",     "small", "--blank-fraction", "0",
      "--dmin",     "3.0",   "--mosaicity",    "0.1",   "--crystal-size",   "0.2",
      "--bandwidth", "0.006", "--photon-scale", "0.004", "--jobs",           "1",
      "--job",      "XYCORR FILTER INIT COLSPOT POWDER ZODUVA INTEGRATE CORRECT"};
  ASSERT_EQ(test::run_simulator(sim.string(), two_small_stills), 0);
  const std::vector<std::string> sim_lines = test::lines_of(test::read_file(sim / "ZIRP.INP"));

  const std::string bin = ZIRP_BINARY_DIR;
  const test::SearchPath path({bin + "/driver", bin + "/filter", bin + "/spots",
                               bin + "/indexing", bin + "/integration"});
  const std::vector<Case> cases = all_cases();
  std::vector<Result> results(cases.size());
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t i = next++; i < cases.size(); i = next++) {
      const Case& c = cases[i];
      const fs::path dir = top.path() / ("case" + std::to_string(i));
      fs::create_directories(dir);
      fs::create_directory_symlink(sim / "images", dir / "images");
      std::ofstream inp(dir / "ZIRP.INP");
      for (const std::string& l : sim_lines) {
        if (!l.starts_with(c.keyword)) inp << l << "\n";
      }
      inp << c.lines;
      inp.close();
      const test::ProgramRun run = test::run_program(
          "/usr/bin/timeout", dir, "", {kMostSeconds, bin + "/driver/zirp"});
      results[i] = classify(run);
      fs::remove_all(dir);
    }
  };
  const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < n; ++t) threads.emplace_back(work);
  for (std::thread& t : threads) t.join();

  std::map<Outcome, int> counts;
  for (size_t i = 0; i < cases.size(); ++i) {
    ++counts[results[i].outcome];
    EXPECT_NE(results[i].outcome, Outcome::Bad)
        << cases[i].keyword << " " << cases[i].value << ": " << results[i].why;
  }
  std::cout << " " << cases.size() << " cases: " << counts[Outcome::RefusedByRange]
            << " refused at the reading with the range line, " << counts[Outcome::RefusedByReader]
            << " refused at the reading with the reader's own line, "
            << counts[Outcome::StoppedInAStep] << " stopped in a step with a named line, "
            << counts[Outcome::RanNormally] << " ran normally\n";
}

}  // namespace
}  // namespace zirp
