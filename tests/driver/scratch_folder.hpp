// Test helpers of the driver tests: a scratch folder that is the working
// directory while it lives, and splitting output into lines.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.hpp"
#include "support/scratch_dir.hpp"

namespace zirp::testing_support {

// A scratch folder that is the working directory by default.
class ScratchFolder : public test_support::ScratchDir {
 public:
  explicit ScratchFolder(bool enter = true) : ScratchDir(enter) {}
};

using test_support::split_lines;

}  // namespace zirp::testing_support
