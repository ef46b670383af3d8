// Speed of the INIT step on simulated 1475 x 1679 images (tests/sim, gain
// 2, dark 7, one segment): per image, the read alone and, each including
// its read, the gain pass (mkgtbl) and the background pass (markspot,
// scale, accumulation), on one thread; once, the hole filling, smoothing
// and pruning (finish_background); and the whole step. The passes are given
// in CPU time, the best of three runs; the whole step also in wall-clock
// time. Each is timed with NBX = NBY = 3 and 10, to show that the cost
// does not grow with the window. Then the whole step with NBX = NBY = 3 on
// 1, 2, 4, ... threads up to the processor count: wall-clock seconds, the
// best of three runs, and the speed-up over one thread. Runs in a scratch
// folder under the temporary directory; the step's lines go to /dev/null.
//
//   bench_init [IMAGES]   (default 20; the target is 1.0 s for 100 images on
//                          8 threads)
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/quiet_stdout.hpp"
#include "calibration/init.hpp"
#include "calibration/init_background.hpp"
#include "calibration/init_dark.hpp"
#include "calibration/init_gain.hpp"
#include "calibration/init_images.hpp"
#include "calibration/init_work.hpp"
#include "calibration/step_report.hpp"
#include "image/cbf_writer.hpp"
#include "image/correction_tables.hpp"
#include "image/image_types.hpp"
#include "lib/text_file.hpp"
#include "lib/threads.hpp"
#include "tests/sim/sim_truth.hpp"

namespace {

constexpr int32_t kNx = 1475, kNy = 1679;

// Process CPU seconds of `run` (single-threaded, so the figures do not grow
// with the load of a shared machine as much as wall-clock time does), and
// its wall-clock seconds in `wall`.
double seconds_of(const std::function<void()>& run, double* wall = nullptr) {
  timespec c0{}, c1{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
  const auto t0 = std::chrono::steady_clock::now();
  run();
  const auto t1 = std::chrono::steady_clock::now();
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
  if (wall != nullptr) *wall = std::chrono::duration<double>(t1 - t0).count();
  return static_cast<double>(c1.tv_sec - c0.tv_sec) + 1e-9 * static_cast<double>(c1.tv_nsec - c0.tv_nsec);
}

struct Times {
  double read = 1e9, gain = 1e9, background = 1e9, finish = 1e9, step = 1e9, step_wall = 1e9;
};

const std::vector<std::array<int32_t, 4>> kSegment = {{1, kNx, 1, kNy}};

// The step's input for the simulated images.
zirp::InitInput step_input(int32_t images, int32_t half_width, int32_t threads) {
  zirp::InitInput in;
  in.version = "BENCH";
  in.images.IMGFORMAT = "CBF       ";
  in.images.IMAGE_DIRECTORY = "images/still_?????.cbf";
  in.images.IMAGE_LIST = "SHOTNUMBERS";
  in.images.NAMLEN = 6;
  in.BACKGROUND_RANGE = {1, images};
  in.GAIN = -1.0f;
  in.DARK_CURRENT_IMAGE = "dark.cbf";
  in.MINIMUM_FRACTION_OF_BACKGROUND_REGION = 0.01f;
  in.mask.TRUSTED_REGION = {0.0f, 1.05f};
  in.mask.NX = kNx;
  in.mask.NY = kNy;
  in.mask.NBX = in.mask.NBY = half_width;
  in.mask.NSEG = 1;
  in.mask.SEGMENT = kSegment;
  in.threads = threads;
  return in;
}

// The passes one by one, as the step runs them on one thread; the best of
// `reps`.
Times time_passes(int32_t images, int32_t half_width, int reps) {
  const std::vector<std::array<int32_t, 4>>& segment = kSegment;
  const zirp::InitInput in = step_input(images, half_width, 1);
  Times t;
  for (int r = 0; r < reps; ++r) {
    const zirp::bench::QuietStdout quiet;
    {
      zirp::TextWriter lp;
      lp.open("BENCH.LP");
      zirp::StepReport report(lp);
      zirp::InitWork w(kNx, kNy);
      w.NBX = w.NBY = half_width;
      w.SEGMENT = segment;
      zirp::goodpix(in.mask, w.I1BKG);
      zirp::blank(report, 0, kNx, kNy, 0, 0.0f, in.DARK_CURRENT_IMAGE, w.dark);
      zirp::InitImages im;
      im.IMAGE_DIRECTORY = in.images.IMAGE_DIRECTORY;
      im.IMGFORMAT = in.images.IMGFORMAT;
      im.entries =
          zirp::read_name_list(report, 0, in.images.IMAGE_LIST, 1, images, in.images.NAMLEN);
      im.NX = kNx;
      im.NY = kNy;
      t.read = std::min(t.read, seconds_of([&] {
                          for (int32_t p = 1; p <= images; ++p) im.read(im.name(p), w.image);
                        }) / images);
      t.gain = std::min(t.gain, seconds_of([&] { zirp::mkgtbl(report, im, -1.0f, w); }) / images);
      int32_t n = 0;
      t.background = std::min(
          t.background, seconds_of([&] { n = zirp::background_images(report, im, w); }) / images);
      t.finish = std::min(t.finish, seconds_of([&] {
                            zirp::finish_background(in.MINIMUM_FRACTION_OF_BACKGROUND_REGION, n, w);
                          }));
    }
    double wall = 0.0;
    t.step = std::min(t.step, seconds_of([&] { zirp::init(in); }, &wall));
    t.step_wall = std::min(t.step_wall, wall);
  }
  return t;
}

// Wall-clock seconds of the whole step on `threads` threads; the best of
// `reps`.
double step_seconds(int32_t images, int32_t threads, int reps) {
  const zirp::InitInput in = step_input(images, 3, threads);
  double best = 1e9;
  for (int r = 0; r < reps; ++r) {
    const zirp::bench::QuietStdout quiet;
    double wall = 0.0;
    seconds_of([&] { zirp::init(in); }, &wall);
    best = std::min(best, wall);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const int32_t images = argc > 1 ? std::atoi(argv[1]) : 20;
  std::string tmpl = (fs::temp_directory_path() / "zirp_bench_init_XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  const fs::path dir = tmpl;
  fs::current_path(dir);

  std::printf("simulating %d images of %d x %d ...\n", images, kNx, kNy);
  std::fflush(stdout);
  if (zirp::test::run_simulator(".", {"--images", std::to_string(images), "--gain", "2", "--dark",
                                     "7", "--seed", "5"}) != 0) {
    std::fprintf(stderr, "the simulator failed\n");
    return 1;
  }
  const zirp::CorrectionTables zero = zirp::CorrectionTables::zero(kNx, kNy);
  zirp::fcb_write(0, zirp::kXCorrectionsFile, {}, zero.X, zero.width(), zero.height());
  zirp::fcb_write(0, zirp::kYCorrectionsFile, {}, zero.Y, zero.width(), zero.height());
  zirp::fcb_write(0, "dark.cbf", {}, std::vector<int32_t>(size_t{kNx} * kNy, 7), kNx, kNy);
  {
    FILE* list = std::fopen("SHOTNUMBERS", "w");
    for (int32_t i = 1; i <= images; ++i) std::fprintf(list, "%6d\n", i);
    std::fclose(list);
  }

  std::printf("%-10s %16s %16s %18s %21s %22s\n", "NBX = NBY", "read alone", "gain pass",
              "background pass", "fill, smooth, prune", "whole step cpu (wall)");
  for (int32_t hw : {3, 10}) {
    const Times t = time_passes(images, hw, 3);
    std::printf("%-10d %9.2f ms/img %9.2f ms/img %11.2f ms/img %18.2f ms %12.3f s (%.3f s)\n", hw,
                1e3 * t.read, 1e3 * t.gain, 1e3 * t.background, 1e3 * t.finish, t.step,
                t.step_wall);
    std::fflush(stdout);
  }
  std::printf("\nwhole step, NBX = NBY = 3, %d images: wall-clock seconds (best of 3)\n", images);
  std::printf("%8s %10s %9s\n", "threads", "seconds", "speed-up");
  double one = 0.0;
  for (int32_t threads = 1; threads <= zirp::num_procs(); threads *= 2) {
    const double t = step_seconds(images, threads, 3);
    if (threads == 1) one = t;
    std::printf("%8d %10.3f %9.2f\n", threads, t, one / t);
    std::fflush(stdout);
  }
  fs::current_path(dir.parent_path());
  fs::remove_all(dir);
  return 0;
}
