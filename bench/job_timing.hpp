// Timing of a whole step job in the benches: the best wall time in seconds of
// a few runs and the CPU seconds (all threads) of that best run, plus the
// small helpers the job benches share (elapsed seconds, a result file read
// whole for comparing the files of two runs).
#pragma once

#include <chrono>
#include <cstdio>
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

// The lines comparing a step's job on one thread (wall t1, CPU cpu1 seconds)
// with nthreads threads (tn, cpun) over nimg images, and whether both runs
// wrote the same result. CPU time per image that stays as with one thread
// means the threads do not slow each other down; the speed-up is then what
// free cores allow.
inline void print_thread_comparison(const char* step, int nimg, int nthreads, double t1, double cpu1,
                                    double tn, double cpun, bool same) {
  std::printf(" %-7s job, 1 job of 1 thread:          %8.2f ms per image\n", step, 1e3 * t1 / nimg);
  std::printf(" %-7s job, 1 job of %2d threads:        %8.1f images per second (%.2fx)\n", step,
              nthreads, nimg / tn, t1 / tn);
  std::printf(" CPU seconds per image, 1 and %2d threads:  %8.2f ms, %.2f ms\n", nthreads,
              1e3 * cpu1 / nimg, 1e3 * cpun / nimg);
  std::printf(" results of 1 and %d threads %s\n", nthreads, same ? "identical" : "DIFFER");
}

}  // namespace zirp::bench
