// Timing helper of the benches: the best wall time of a few repetitions.
#pragma once

#include <algorithm>
#include <chrono>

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

}  // namespace zirp::bench
