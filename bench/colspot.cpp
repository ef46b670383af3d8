// Speed of the COLSPOT job on simulated still images of the large detector
// (1475 x 1679 pixels, byte-offset CBF, tests/sim/): the four calibration
// tables written beside them (no spatial corrections, gain 1, the module
// gaps untrusted), then
//   - the reading alone (getfrm) and each stage of one image: masking,
//     node medians, strength values, groups and spots (best of 5 runs);
//   - one job of one thread: milliseconds per image, reading included;
//   - one job of N threads: images per second, speed-up, and the CPU time
//     per image of both runs (equal CPU time means the threads do not slow
//     each other down; the speed-up is then what free cores allow).
// Each job figure is the best of three runs; both jobs must write the same
// images and spots.
//
// Usage: bench_colspot [images (default 48)] [threads (default 8)]
//                      [distinct simulated images (default 8)]
// The images go to a folder under the temporary directory (TMPDIR=/dev/shm
// keeps them in memory), removed at the end.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/getfrm.hpp"
#include "lib/runtime.hpp"
#include "lib/startup.hpp"
#include "spots/colspot.hpp"
#include "spots/colspot_tables.hpp"
#include "spots/strong_pixels.hpp"
#include "spots/strong_spots.hpp"
#include "bench/bench_timing.hpp"
#include "bench/job_timing.hpp"
#include "bench/quiet_stdout.hpp"
#include "tests/sim/sim_truth.hpp"
#include "tests/spots/spot_fixtures.hpp"

namespace {

constexpr int32_t kNx = 1475;
constexpr int32_t kNy = 1679;

using zirp::bench::Clock;
using zirp::bench::read_file;
using zirp::bench::seconds_since;

std::string image_name(int k) {
  char name[40];
  std::snprintf(name, sizeof name, "images/still_%05d.cbf", k);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  zirp::program_start();
  const int nimg = argc > 1 ? std::max(1, std::atoi(argv[1])) : 48;
  const int nthreads = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 99) : 8;
  const int distinct = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, nimg) : std::min(8, nimg);

  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("zirp_bench_colspot_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path old = fs::current_path();
  fs::current_path(dir);

  std::printf(" simulating %d images of %d x %d pixels in %s\n", distinct, kNx, kNy, dir.c_str());
  if (zirp::test::run_simulator(".", {"--images", std::to_string(distinct), "--blank-fraction",
                                     "0", "--background", "4", "--seed", "7"}) != 0) {
    std::printf(" the simulator failed\n");
    return 1;
  }
  std::vector<std::string> names;
  {
    std::ofstream list("LIST");
    for (int i = 0; i < nimg; ++i) {
      names.push_back(image_name(i % distinct + 1));
      list << names.back() << '\n';
    }
  }

  // The tables: gaps (pixels below 0 on the first image) untrusted.
  const size_t npix = static_cast<size_t>(kNx) * kNy;
  std::vector<int32_t> pixels(npix);
  {
    std::string format = "CBF       ";
    zirp::ImageHeader h;
    if (zirp::getfrm(0, 0, names[0], pixels, format, h) != 0) return 1;
    zirp::test::Image background(kNx, kNy, 400);
    for (size_t i = 0; i < npix; ++i)
      if (pixels[i] < 0) background.pixels[i] = -3;
    if (!zirp::test::write_tables(kNx, kNy, 0, 0, zirp::test::Image(kNx, kNy, 1000),
                                          background)) {
      return 1;
    }
  }

  // A detector facing the beam at 200 mm, pixels of 0.172 mm.
  zirp::test::ColspotSetup setup(kNx, kNy, nimg, 22);
  setup.qedsl = {{0.172f, 0, 0, 0, 0.172f, 0, -0.172f * 741.6f, -0.172f * 848.3f, 200.0f}};
  setup.in.MINIMUM_NUMBER_OF_SPOTS = 30;
  zirp::ColspotInput in = setup.input();
  const auto segment = setup.segments;
  const auto qedsl = setup.qedsl;

  // The reading alone, and the stages of one image.
  const double read = zirp::bench::best_seconds(3, [&] {
    for (const std::string& n : names) {
      std::string format = "CBF       ";
      zirp::ImageHeader h;
      if (zirp::getfrm(0, 0, n, pixels, format, h) != 0) std::exit(1);
    }
  });
  const zirp::ColspotTables tables = zirp::read_colspot_tables(0, "SCRATCH.tmp", kNx, kNy);
  std::vector<int32_t> raw(npix);
  {
    std::string format = "CBF       ";
    zirp::ImageHeader h;
    zirp::getfrm(0, 0, names[0], raw, format, h);
  }
  std::vector<int8_t> strength(npix);
  zirp::StrongPixelScratch background;
  zirp::StrongSpotScratch groups;
  zirp::StrongSpotResult found;
  const double mask = zirp::bench::best_seconds(5, [&] {
    pixels = raw;
    zirp::mask_image(pixels, tables.trusted, 0);
  });
  const double copy = zirp::bench::best_seconds(5, [&] { pixels = raw; });
  zirp::mask_image(pixels, tables.trusted, 0);
  const double medians = zirp::bench::best_seconds(5, [&] {
    zirp::background_nodes(3, 3, segment, kNx, kNy, pixels, background);
  });
  const double strengths = zirp::bench::best_seconds(5, [&] {
    zirp::strength_values(segment, kNx, kNy, pixels, tables.gain, strength, background);
  });
  const double spots = zirp::bench::best_seconds(5, [&] {
    zirp::strongspot(segment, kNx, kNy, tables.xy, qedsl, {5.0f, 1, 1000, {0, 0, 1}}, strength,
                     groups, found);
  });

  // Best wall time of three job runs, and the CPU seconds of that run.
  auto run_job = [&](int threads, std::string& result, double& cpu) {
    in.NTHREADS = threads;
    const zirp::bench::JobTiming best = zirp::bench::best_job_run(3, [&] {
      zirp::bench::QuietStdout quiet;
      zirp::colspot(in, 1);
    });
    result = read_file("SPOT_01.tmp");
    result.resize(result.size() - 16);  // without the times record
    cpu = best.cpu;
    return best.wall;
  };
  std::string one, many;
  double cpu1 = 0.0, cpun = 0.0;
  const double t1 = run_job(1, one, cpu1);
  const double tn = run_job(nthreads, many, cpun);

  std::printf(" strong pixels %d, spots %zu on the first image\n", found.NSTRONG,
              found.spots.size());
  std::printf(" reading alone (getfrm), 1 thread:        %8.2f ms per image\n",
              1e3 * read / nimg);
  std::printf(" stages of one image: masking %.2f ms, node medians %.2f ms,\n", 1e3 * (mask - copy),
              1e3 * medians);
  std::printf("   strength values %.2f ms, groups and spots %.2f ms\n", 1e3 * strengths,
              1e3 * spots);
  zirp::bench::print_thread_comparison("COLSPOT", nimg, nthreads, t1, cpu1, tn, cpun, one == many);

  fs::current_path(old);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return one == many ? 0 : 1;
}
