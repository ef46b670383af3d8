// Test helpers of the joins: a join run in a scratch folder with its
// listing and standard output caught, the golden files made from the
// layouts (golden/join_files.py, which holds the same fixture values as
// the tests), and the check that a failing join leaves the user's files as
// they were.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lib/fatal.hpp"
#include "lib/runtime.hpp"
#include "lib/text_file.hpp"
#include "scratch_folder.hpp"
#include "support/whole_files.hpp"

namespace zirp::test {

inline std::string golden_join(const std::string& name) {
  const std::string path = std::string(ZIRP_SOURCE_DIR) + "/tests/driver/golden/joins/" + name;
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
  return read_file(path);
}

// A clock at noon of 30 March 2022.
inline void fixed_clock(std::tm& local, int& ms) {
  local = std::tm{};
  local.tm_year = 2022 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 30;
  local.tm_hour = 12;
  ms = 0;
}

struct JoinRun {
  std::string listing;  // what the join wrote to the listing
  std::string out;      // what it wrote to standard output
};

// Runs `join` with the listing "JOIN.LP" open, in the current folder.
inline JoinRun run_join(const std::function<void(TextWriter&)>& join) {
  JoinRun r;
  set_clock_source(fixed_clock);
  {
    TextWriter LP;
    EXPECT_TRUE(LP.open("JOIN.LP"));
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    join(LP);
    std::fflush(stdout);
    r.out = testing::internal::GetCapturedStdout();
  }
  set_clock_source(nullptr);
  r.listing = read_file("JOIN.LP");
  return r;
}

// The files of the folder and their contents.
inline std::map<std::string, std::string> folder_files(const ScratchFolder& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (e.is_regular_file()) files[name] = read_file((dir.path() / name).string());
  }
  return files;
}

// A full disk, in the child of a failing join: no file may grow beyond
// `bytes` (a write beyond fails instead of ending the process).
inline void limit_file_size(rlim_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

// A join that must fail: it ends the process with the fatal status and
// `message` on standard output, and leaves every file of the folder as it
// was (result files, the user's list, the job files it has not consumed);
// only the listing "JOIN.LP" and the job files named in `consumed` may
// change. Returns the listing the join wrote.
inline std::string expect_join_failure(const ScratchFolder& dir,
                                       const std::function<void(TextWriter&)>& join,
                                       const std::string& message,
                                       const std::vector<std::string>& consumed = {}) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child works in this folder
  std::map<std::string, std::string> before = folder_files(dir);
  EXPECT_EXIT(
      {
        set_clock_source(fixed_clock);
        TextWriter LP;
        LP.open("JOIN.LP");
        std::fflush(stdout);
        dup2(2, 1);  // death tests read standard error
        join(LP);
      },
      testing::ExitedWithCode(kFatalStatus), message);
  std::map<std::string, std::string> after = folder_files(dir);
  const std::string listing = after["JOIN.LP"];
  after.erase("JOIN.LP");
  before.erase("JOIN.LP");
  for (const std::string& f : consumed) {
    before.erase(f);
    after.erase(f);
  }
  EXPECT_EQ(after, before) << "files changed by the failing join";
  return listing;
}

}  // namespace zirp::test
