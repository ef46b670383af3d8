// Test helper of the driver tests: a scratch folder that is the working
// directory while it lives.
#pragma once

#include <string>
#include <vector>

#include "support/scratch_dir.hpp"
#include "support/text_lines.hpp"

namespace zirp::test {

// A scratch folder that is the working directory by default.
class ScratchFolder : public ScratchDir {
 public:
  explicit ScratchFolder(bool enter = true) : ScratchDir(enter) {}
};

}  // namespace zirp::test
