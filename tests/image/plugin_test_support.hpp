// Test support for reads through the example detector-data plug-in
// (build/plugins/): its frame files, and running a test body in a forked
// child, since a plug-in is loaded once per process and never unloaded.
// Pixel i of frame f of a file tagged t is t*1000000 + f*1000 + i.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/child_process.hpp"

namespace zirp::test {

namespace fs = std::filesystem;

inline const std::string kPlugin = std::string(ZIRP_BINARY_DIR) + "/plugins/zirp_example_plugin.so";
inline const std::string kPluginNoClose =
    std::string(ZIRP_BINARY_DIR) + "/plugins/zirp_example_plugin_noclose.so";

inline constexpr int32_t kPluginUntouched = -777;

inline int32_t pixel_value(int tag, int frame, int i) { return tag * 1000000 + frame * 1000 + i; }

struct FramesFile {
  int nx = 6, ny = 4;
  int first = 1, frames = 20;
  int tag = 0;
  int vendor = 0;
  std::string pixel_size = "0.172 0.172";
  std::string mode = "ok";
};

inline void write_frames(const fs::path& path, const FramesFile& f) {
  std::ofstream out(path, std::ios::binary);
  out << "ZIRP EXAMPLE FRAMES\nNX= " << f.nx << "\nNY= " << f.ny << "\nFIRST_FRAME= " << f.first
      << "\nNUMBER_OF_FRAMES= " << f.frames << "\nPIXEL_SIZE= " << f.pixel_size
      << "\nVENDOR= " << f.vendor << "\nMODE= " << f.mode << "\nEND\n";
  for (int k = 0; k < f.frames; ++k) {
    for (int i = 0; i < f.nx * f.ny; ++i) {
      uint32_t v = static_cast<uint32_t>(pixel_value(f.tag, f.first + k, i));
      char b[4] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                   static_cast<char>((v >> 16) & 0xff), static_cast<char>(v >> 24)};
      out.write(b, 4);
    }
  }
}

}  // namespace zirp::test
