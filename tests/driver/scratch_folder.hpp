// Test helpers of the driver tests: a scratch folder that is the working
// directory while it lives, and splitting output into lines.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_dir.hpp"

namespace zirp::testing_support {

// A scratch folder that is the working directory by default.
class ScratchFolder : public test_support::ScratchDir {
 public:
  explicit ScratchFolder(bool enter = true) : ScratchDir(enter) {}
};

inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) lines.push_back(l);
  return lines;
}

}  // namespace zirp::testing_support
