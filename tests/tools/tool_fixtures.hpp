// Test helpers of the tool tests: running a tool of the build in a scratch
// folder, small CBF input images, gzip copies, and the scratch files a run
// may have left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image/cbf_writer.hpp"
#include "image/plugin_test_support.hpp"
#include "support/cbflib_read.hpp"
#include "support/run_program.hpp"
#include "support/scratch_dir.hpp"

namespace zirp::tool_testing {

using test_support::ScratchDir;

// An image as CBFlib reads it.
struct CbflibImage {
  bool ok = false;
  size_t nx = 0;  // fastest dimension
  size_t ny = 0;
  std::vector<int32_t> pixels;
};

inline CbflibImage cbflib_read(const std::string& path) {
  CbflibImage img;
  img.ok = test_support::cbflib_read(path, img.pixels, img.nx, img.ny);
  return img;
}

// A finished run: exit status (-1: did not exit normally), standard output
// and the same line by line.
struct ToolRun {
  int status = -1;
  std::string out;
  std::vector<std::string> lines;
};

inline ToolRun run_tool(const std::string& tool, const ScratchDir& dir,
                        const std::string& input = {}) {
  const test_support::ProgramRun run =
      test_support::run_program(std::string(ZIRP_BINARY_DIR) + "/tools/" + tool, dir.path(), input);
  return {run.status, run.out, run.lines()};
}

// An image of nx * ny pixels written by the system's CBF writer.
inline void write_image(const ScratchDir& dir, const std::string& name,
                        const std::vector<int32_t>& px, int nx, int ny) {
  ASSERT_EQ(fcb_write(0, dir.file(name), {}, px, nx, ny), 0) << name;
}

// Replaces the file by its gzip copy `name`.gz.
inline void gzip_file(const ScratchDir& dir, const std::string& name) {
  const std::string cmd = "gzip -f '" + dir.file(name) + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// The files of the folder whose names end in ".tmp" (scratch files).
inline std::vector<std::string> scratch_files(const ScratchDir& dir) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().extension() == ".tmp") found.push_back(e.path().filename().string());
  return found;
}

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The last line a run wrote (empty when none).
inline std::string last_line(const ToolRun& run) {
  return run.lines.empty() ? std::string() : run.lines.back();
}

}  // namespace zirp::tool_testing
