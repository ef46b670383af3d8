// Speed of the still-image simulator (tests/sim/simulate_stills.py), which
// makes the data of the other benchmarks: the 200-image set of the large
// detector and a CI-sized set of 24 small images, each written into a
// scratch folder and removed. Prints wall-clock seconds and images per
// second.
//
//   bench_simulator [JOBS]     (default: the processor count)
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/sim/sim_truth.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

void measure(const char* what, int images, const std::vector<std::string>& options,
             const std::string& jobs) {
  zirp::test::ScratchDir dir;
  std::vector<std::string> args = {"--images", std::to_string(images), "--jobs", jobs};
  args.insert(args.end(), options.begin(), options.end());
  const auto start = std::chrono::steady_clock::now();
  const int status = zirp::test::run_simulator(dir.path().string(), args);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (status != 0) {
    std::printf("%-28s simulator failed (status %d)\n", what, status);
    return;
  }
  std::printf("%-28s %4d images  %7.2f s  %7.1f images/s  (%s jobs)\n", what, images, s,
              images / s, jobs.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string jobs =
      argc > 1 ? argv[1] : std::to_string(std::max(1u, std::thread::hardware_concurrency()));
  measure("large detector 1475 x 1679", 200, {}, jobs);
  measure("small detector 512 x 512", 24, {"--detector", "small"}, jobs);
  return 0;
}
