// Benchmark helper: standard output goes to /dev/null while a QuietStdout
// lives (job 1 of a worker step and the tools print their progress).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace zirp::bench {

class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace zirp::bench
