// Speed of the FILTER job on 1475 x 1679 byte-offset CBF images (Poisson
// background of a few counts, some Bragg spots, module gaps of -1, the
// gaps untrusted in the mask): the time per image of one job of one
// thread, reading included, the reading alone, the throughput and speed-up
// of one job of N threads, and the CPU time per image of both jobs. Every
// figure is the best of three runs. Both runs must accept the same images.
//
// Usage: bench_filter [images (default 50)] [threads (default 8)]
// The images are written to a folder under the temporary directory
// (TMPDIR=/dev/shm keeps them in memory) and removed at the end.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/job_timing.hpp"
#include "bench/quiet_stdout.hpp"
#include "filter/filter.hpp"
#include "image/cbf_writer.hpp"
#include "image/getfrm.hpp"
#include "lib/runtime.hpp"
#include "lib/startup.hpp"

namespace {

constexpr int32_t kNx = 1475;
constexpr int32_t kNy = 1679;
constexpr int kDistinctImages = 5;

bool in_gap(int32_t x, int32_t y) { return x % 494 >= 487 || y % 212 >= 195; }

std::vector<int32_t> make_image(uint32_t seed) {
  std::mt19937 rng(seed);
  std::poisson_distribution<int32_t> background(6.0);
  std::exponential_distribution<double> spot(1.0 / 2000.0);
  std::uniform_int_distribution<int> pick(0, 999);
  std::vector<int32_t> v(static_cast<size_t>(kNx) * kNy);
  for (int32_t y = 0; y < kNy; ++y) {
    for (int32_t x = 0; x < kNx; ++x) {
      int32_t c = background(rng);
      if (pick(rng) == 0) c += static_cast<int32_t>(std::min(spot(rng), 1.0e6));
      v[static_cast<size_t>(y) * kNx + x] = in_gap(x, y) ? -1 : c;
    }
  }
  return v;
}

using zirp::bench::Clock;
using zirp::bench::read_file;
using zirp::bench::seconds_since;

}  // namespace

int main(int argc, char** argv) {
  zirp::program_start();
  const int nimg = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const int nthreads = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 99) : 8;

  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("zirp_bench_filter_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path old = fs::current_path();
  fs::current_path(dir);

  std::printf(" writing %d images of %d x %d pixels in %s\n", nimg, kNx, kNy, dir.c_str());
  std::vector<std::string> names;
  {
    std::ofstream list("LIST");
    for (int k = 0; k < kDistinctImages && k < nimg; ++k) {
      const std::vector<int32_t> px = make_image(static_cast<uint32_t>(1000 + k));
      for (int i = k; i < nimg; i += kDistinctImages) {
        char name[32];
        std::snprintf(name, sizeof name, "img_%04d.cbf", i + 1);
        if (zirp::fcb_write(0, name, {}, px, kNx, kNy) != zirp::kCbfWritten) return 1;
      }
    }
    for (int i = 1; i <= nimg; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "img_%04d.cbf", i);
      names.emplace_back(name);
      list << name << '\n';
    }
  }

  std::vector<int8_t> mask(static_cast<size_t>(kNx) * kNy);
  int64_t trusted = 0;
  for (int32_t y = 0; y < kNy; ++y)
    for (int32_t x = 0; x < kNx; ++x) {
      const bool gap = in_gap(x, y);
      mask[static_cast<size_t>(y) * kNx + x] = gap ? -3 : -1;
      trusted += gap ? 0 : 1;
    }
  const std::vector<std::array<int32_t, 4>> segment{{1, kNx, 1, kNy}};
  zirp::FilterInput in;
  in.NX = kNx;
  in.NY = kNy;
  in.NBX = 3;
  in.NBY = 3;
  in.NSEG = 1;
  in.SEGMENT = segment;
  in.MINIMUM_VALID_PIXEL_VALUE = 0;
  in.I1BKG = mask;
  in.minimum_good_pixels = static_cast<int32_t>(0.1f / 49.0f * static_cast<float>(trusted));
  in.SECONDS = 0;
  in.images.IMGFORMAT = "CBF       ";
  in.images.IMAGE_DIRECTORY = "./";
  in.images.IMAGE_LIST = "LIST";
  in.images.NAMLEN = 12;
  in.images.NIMG = nimg;
  in.NJOBS = 1;

  // The reading alone.
  double read_best = 1e30;
  {
    std::vector<int32_t> px(static_cast<size_t>(kNx) * kNy);
    for (int rep = 0; rep < 3; ++rep) {
      const Clock::time_point t = Clock::now();
      for (const std::string& n : names) {
        std::string format = "CBF       ";
        zirp::ImageHeader h;
        if (zirp::getfrm(0, 0, n, px, format, h) != 0) return 1;
      }
      read_best = std::min(read_best, seconds_since(t));
    }
  }

  // Best wall time of three runs, and the CPU seconds of that run.
  auto run_job = [&](int threads, std::string& result, double& cpu) {
    in.NTHREADS = threads;
    const zirp::bench::JobTiming best = zirp::bench::best_job_run(3, [&] {
      zirp::bench::QuietStdout quiet;
      zirp::filter(in, 1);
    });
    result = read_file("FILTER_01.tmp");
    result.resize(result.rfind('\n', result.size() - 2) + 1);  // without the times line
    cpu = best.cpu;
    return best.wall;
  };
  std::string one, many;
  double cpu1 = 0.0, cpun = 0.0;
  const double t1 = run_job(1, one, cpu1);
  const double tn = run_job(nthreads, many, cpun);
  const auto accepted = std::count(one.begin(), one.end(), '\n') - 1;

  std::printf(" threshold %d good boxes; %ld of %d images accepted\n", in.minimum_good_pixels,
              static_cast<long>(accepted), nimg);
  std::printf(" reading alone (getfrm), 1 thread:        %8.2f ms per image\n",
              1e3 * read_best / nimg);
  zirp::bench::print_thread_comparison("FILTER", nimg, nthreads, t1, cpu1, tn, cpun, one == many);

  fs::current_path(old);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return one == many ? 0 : 1;
}
