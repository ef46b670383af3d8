// Test helpers of the whole-pipeline tests: a run folder beside the
// simulated images, the driver run in it (the build's programs put on PATH
// with SearchPath), and plain readers of the files a run leaves.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/search_path.hpp"
#include "support/text_lines.hpp"
#include "support/run_program.hpp"
#include "support/whole_files.hpp"

namespace zirp::test {

namespace fs = std::filesystem;

inline std::string bin_dir() { return ZIRP_BINARY_DIR; }

// The folders of forkzirp and of every worker program.
inline std::vector<std::string> program_dirs() {
  const std::string b = bin_dir();
  return {b + "/driver", b + "/filter", b + "/spots", b + "/indexing", b + "/integration"};
}

// A file without its lines that hold the date of the run.
inline std::string without_dates(const fs::path& p) {
  std::string out;
  for (const std::string& l : lines_of(read_file(p))) {
    if (l.find("DATE=") == std::string::npos) out += l + "\n";
  }
  return out;
}

// A fresh run folder `dir` whose "images" is the simulated image folder and
// whose ZIRP.INP is the simulator's with `extra` appended (and `drop`, a
// keyword, left out).
inline void make_run_folder(const fs::path& dir, const fs::path& sim, const std::string& extra,
                            const std::string& drop = "") {
  fs::create_directories(dir);
  fs::create_directory_symlink(fs::absolute(sim / "images"), dir / "images");
  std::string inp;
  for (const std::string& l : lines_of(read_file(sim / "ZIRP.INP"))) {
    if (!drop.empty() && l.rfind(drop, 0) == 0) continue;
    inp += l + "\n";
  }
  std::ofstream(dir / "ZIRP.INP", std::ios::binary) << inp << extra;
}

inline ProgramRun run_driver(const std::string& program, const fs::path& dir) {
  return run_program(bin_dir() + "/driver/" + program, dir);
}

// The last line of a program's output that is not blank.
inline std::string last_line(const ProgramRun& run) {
  std::string last;
  for (const std::string& l : run.lines()) {
    if (l.find_first_not_of(' ') != std::string::npos) last = l;
  }
  return last;
}

}  // namespace zirp::test
