// Test helpers of the tool tests: running a tool of the build in a scratch
// folder, small CBF input images, gzip copies, and the scratch files a run
// may have left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "image/cbf_writer.hpp"
#include "image/plugin_test_support.hpp"
#include "support/cbflib_read.hpp"
#include "support/run_program.hpp"
#include "support/scratch_dir.hpp"
#include "support/whole_files.hpp"

namespace zirp::test {

// A finished run: exit status (-1: did not exit normally), standard output
// and the same line by line.
struct ToolRun {
  int status = -1;
  std::string out;
  std::vector<std::string> lines;
};

inline ToolRun run_tool(const std::string& tool, const ScratchDir& dir,
                        const std::string& input = {}) {
  const ProgramRun run =
      run_program(std::string(ZIRP_BINARY_DIR) + "/tools/" + tool, dir.path(), input);
  return {run.status, run.out, run.lines()};
}

// An image of nx * ny pixels written by the system's CBF writer.
inline void write_image(const ScratchDir& dir, const std::string& name,
                        const std::vector<int32_t>& px, int nx, int ny) {
  ASSERT_EQ(fcb_write(0, dir.file(name), {}, px, nx, ny), 0) << name;
}

// Replaces the folder's file `name` by its gzip copy `name`.gz.
inline void gzip_file(const ScratchDir& dir, const std::string& name) {
  ASSERT_TRUE(gzip_file(dir.file(name))) << name;
}

// The files of the folder whose names end in ".tmp" (scratch files).
inline std::vector<std::string> scratch_files(const ScratchDir& dir) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().extension() == ".tmp") found.push_back(e.path().filename().string());
  return found;
}

// Every file of the folder with its bytes (links followed, folders left
// out).
inline std::map<std::string, std::string> folder_files(const ScratchDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (!e.is_directory()) files[e.path().filename().string()] = read_file(e.path());
  return files;
}

// The last line a run wrote (empty when none).
inline std::string last_line(const ToolRun& run) {
  return run.lines.empty() ? std::string() : run.lines.back();
}

}  // namespace zirp::test
