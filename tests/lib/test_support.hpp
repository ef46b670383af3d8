// Helpers shared by the library tests.
#pragma once

#include <unistd.h>

#include <cstdio>

namespace zirp::test {

// Death tests match standard error; the system writes its fatal lines on
// standard output, so the dying child sends its output there.
inline void stdout_to_stderr() {
  std::fflush(stdout);
  dup2(2, 1);
}

}  // namespace zirp::test
