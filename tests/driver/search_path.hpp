// Test helper: folders put in front of PATH while the object lives, so
// that programs started by name (forkzirp, the worker programs, a stand-in
// ssh) are found there first.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace zirp::test {

class SearchPath {
 public:
  explicit SearchPath(const std::vector<std::string>& dirs) {
    const char* old = std::getenv("PATH");
    had_ = old != nullptr;
    if (had_) old_ = old;
    std::string path;
    for (const std::string& d : dirs) path += d + ":";
    path += old_;
    setenv("PATH", path.c_str(), 1);
  }
  ~SearchPath() {
    if (had_) {
      setenv("PATH", old_.c_str(), 1);
    } else {
      unsetenv("PATH");
    }
  }
  SearchPath(const SearchPath&) = delete;
  SearchPath& operator=(const SearchPath&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

// Where the build keeps forkzirp (beside the driver) and the stand-in
// worker programs.
inline std::string program_dir() { return std::string(ZIRP_BINARY_DIR) + "/driver"; }
inline std::string fake_worker_dir() { return ZIRP_FAKE_WORKER_DIR; }

}  // namespace zirp::test
