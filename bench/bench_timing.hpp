// Timing helpers of the benches: the best wall time of a few repetitions,
// the least and the median wall time printed, and a run with standard
// output sent to /dev/null (for steps that write their report there).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "quiet_stdout.hpp"

namespace zirp::bench {

// Shortest wall time in seconds of `reps` calls of f().
template <class F>
double best_seconds(int reps, F&& f) {
  using Clock = std::chrono::steady_clock;
  double best = 1e30;
  for (int r = 0; r < reps; ++r) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

// Milliseconds of each of `n` runs: prints the least and the median.
inline void time_it(const char* what, int n, const std::function<void()>& run) {
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-46s min %8.2f ms   median %8.2f ms   (%d runs)\n", what, ms.front(),
              ms[ms.size() / 2], n);
  std::fflush(stdout);
}

// Standard output to /dev/null while `run` runs.
inline void quietly(const std::function<void()>& run) {
  const QuietStdout quiet;
  run();
}

}  // namespace zirp::bench
