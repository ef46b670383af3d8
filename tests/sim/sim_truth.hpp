// Test helpers for the still-image simulator (tests/sim/simulate_stills.py):
// run it into a folder and read its truth files. Any test program may use
// them; ZIRP_SOURCE_DIR must name the source tree (tests/CMakeLists.txt
// defines it for every test program).
//
// truth_images.txt, truth_reflections.txt, truth_unique.txt and
// truth_pixels.txt are tables: a header line of column names, then one line
// of blank-separated fields per row. truth_run.txt holds "key value" lines.
// tests/sim/README.md describes every column.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace zirp::test {

inline const char* kPython = "/usr/bin/python3";

inline std::string simulator_path() {
  return std::string(ZIRP_SOURCE_DIR) + "/tests/sim/simulate_stills.py";
}

// Runs the simulator with "--out out" and `options` (one argument each, no
// shell). Returns its exit status, or -1 when it could not be started.
inline int run_simulator(const std::string& out, const std::vector<std::string>& options) {
  std::vector<std::string> args = {kPython, simulator_path(), "--out", out};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, kPython, nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One truth table, fields kept as text.
class TruthTable {
 public:
  explicit TruthTable(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::string line;
    std::getline(in, line);
    columns_ = split(line);
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      rows_.push_back(split(line));
      if (rows_.back().size() != columns_.size()) throw std::runtime_error("bad row in " + path);
    }
  }
  size_t size() const { return rows_.size(); }
  size_t column(const std::string& name) const {
    for (size_t i = 0; i < columns_.size(); ++i)
      if (columns_[i] == name) return i;
    throw std::runtime_error("no column " + name);
  }
  const std::string& text(size_t row, const std::string& name) const {
    return rows_.at(row).at(column(name));
  }
  double num(size_t row, const std::string& name) const { return std::stod(text(row, name)); }
  int integer(size_t row, const std::string& name) const { return std::stoi(text(row, name)); }

 private:
  static std::vector<std::string> split(const std::string& line) {
    std::istringstream s(line);
    std::vector<std::string> out;
    for (std::string w; s >> w;) out.push_back(w);
    return out;
  }
  std::vector<std::string> columns_;
  std::vector<std::vector<std::string>> rows_;
};

// truth_run.txt: key -> value text.
class TruthRun {
 public:
  explicit TruthRun(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    for (std::string line; std::getline(in, line);) {
      const size_t blank = line.find(' ');
      if (blank != std::string::npos) values_[line.substr(0, blank)] = line.substr(blank + 1);
    }
  }
  const std::string& text(const std::string& key) const { return values_.at(key); }
  double num(const std::string& key) const { return std::stod(text(key)); }
  std::vector<double> nums(const std::string& key) const {
    std::istringstream s(text(key));
    std::vector<double> out;
    for (double v; s >> v;) out.push_back(v);
    return out;
  }

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace zirp::test
