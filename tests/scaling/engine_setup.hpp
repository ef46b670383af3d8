// Helpers of the scaling tests: small simulated data sets, keyword files,
// one-line edits of generated files, and runs of the engine, in process or
// as the programs of the build.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "scaling/qolt_phases.hpp"
#include "scaling_data/hkl_dataset.hpp"
#include "support/text_lines.hpp"
#include "support/child_process.hpp"
#include "support/run_program.hpp"
#include "support/scratch_dir.hpp"
#include "support/whole_files.hpp"

namespace zirp::test {

// How a program or a child process ended and what it wrote on standard
// output, line by line.
struct Outcome {
  int status = -1;
  std::vector<std::string> lines;
};

// Runs fn() in a child process (for code that ends the process).
template <class Fn>
Outcome run_in_child(Fn&& fn) {
  const Child c = in_child(std::function<void()>(fn));
  return {c.status, lines_of(c.out)};
}

// The result files written into `set` put in place, as a job does at its
// end.
inline void put_in_place(ReplacedFileSet& set) {
  std::string failed;
  EXPECT_TRUE(set.commit(failed)) << failed;
}

// P4 with a = b = 79.1, c = 38.0 Angstrom on a 1475 x 1679 detector.
inline DataSetPlan small_plan(int32_t images, int32_t records, uint64_t seed = 7) {
  DataSetPlan s;
  s.images = images;
  s.records_per_image = records;
  s.seed = seed;
  return s;
}

// Compares `text` with tests/scaling/golden/<name>; with ZIRP_WRITE_GOLDEN
// set in the environment the golden file is written instead.
inline void expect_golden(const std::string& text, const std::string& name) {
  const std::string path = std::string(ZIRP_SOURCE_DIR) + "/tests/scaling/golden/" + name;
  if (std::getenv("ZIRP_WRITE_GOLDEN") != nullptr) write_file(path, text);
  EXPECT_EQ(text, read_file(path)) << name;
}

// The text with its first line that contains `marker` (after `skip` such
// lines) replaced by `replacement`; without a line break in the result
// when `replacement` is empty and `remove` is set.
inline std::string edit_line(const std::string& text, const std::string& marker,
                             const std::string& replacement, int skip = 0, bool remove = false) {
  std::istringstream in(text);
  std::string line, out;
  bool done = false;
  while (std::getline(in, line)) {
    if (!done && line.find(marker) != std::string::npos && skip-- == 0) {
      done = true;
      if (remove) continue;
      line = replacement;
    }
    out += line + "\n";
  }
  return out;
}

// The text with the first occurrence of `from` replaced by `to`.
inline std::string replace_once(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The text without its last `n` lines.
inline std::string without_last_lines(const std::string& text, int n) {
  size_t end = text.size();
  for (int i = 0; i <= n && end > 0; ++i) end = text.rfind('\n', end - 1);
  return text.substr(0, end + 1);
}

// A keyword file for the scaling program.
inline std::string penwort_inp(const std::vector<std::string>& files, const std::string& extra = "") {
  std::string s;
  for (const std::string& f : files) s += "INPUT_FILE= " + f + "\n";
  s += "OUTPUT_FILE= merged.hkl\n"
       "SPACE_GROUP_NUMBER= 75 UNIT_CELL_CONSTANTS= 79.1 79.1 38.0 90 90 90\n"
       "OVERLOAD= 1000000 AIR= 0.0\n";
  return s + extra;
}

// Runs the program `folder_program` of the build (say "scaling/penwort")
// in `dir`.
inline Outcome run_engine_program(const std::string& folder_program, const ScratchDir& dir) {
  const ProgramRun r =
      run_program(std::string(ZIRP_BINARY_DIR) + "/" + folder_program, dir.path());
  return {r.status, r.lines()};
}

// The job of PENWORT.INP in the working directory, as far as the data set
// (phases 1 to 10), in this process.
inline void load_job(ScalingJob& job) {
  start_job(job, "PENWORT.INP");
  read_keywords(job);
  echo_parameters(job);
  check_given_crystal(job);
  read_reflections(job);
}

// The same job as far as its key table (phases 1 to 13).
inline void load_keyed_job(ScalingJob& job) {
  load_job(job);
  describe_crystal(job);
  build_key_table(job);
  summarise_crystal(job);
}

}  // namespace zirp::test
