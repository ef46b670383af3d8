// Timing of a whole step job in the benches: the best wall time in seconds of
// a few runs and the CPU seconds (all threads) of that best run, plus the
// small helpers the job benches share (elapsed seconds, a result file read
// whole for comparing the files of two runs).
#pragma once

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "lib/runtime.hpp"

namespace zirp::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct JobTiming {
  double wall = 1e30;  // best wall seconds
  double cpu = 0.0;    // CPU seconds of the best run
};

// Runs job() `reps` times; keeps the shortest wall time and its CPU seconds.
template <class F>
JobTiming best_job_run(int reps, F&& job) {
  JobTiming best;
  for (int rep = 0; rep < reps; ++rep) {
    const Clock::time_point t = Clock::now();
    const float cpu_start = cpu_seconds();
    job();
    const double wall = seconds_since(t);
    if (wall < best.wall) best = {wall, cpu_seconds() - cpu_start};
  }
  return best;
}

}  // namespace zirp::bench
