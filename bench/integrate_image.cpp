// Speed of the INTEGRATE step on simulated stills of the large detector
// (1475 x 1679 pixels, CBF byte-offset, about 1000 reflections per image;
// tests/sim): the per-image pipeline on one core, image by image, with the
// time of each stage (the read and decompression of the image included),
// and the same stages with eight tasks running at once (the stages that
// stream memory slow down as the cores share its bandwidth); then whole
// jobs of the worker programs zirpmeasure (one thread) and zirpmeasure_par
// (NTHREADS 1 and 8) on the same images, the best of three runs each, with
// their wall-clock and CPU seconds (on a busy machine the CPU seconds show
// what the threads cost, the wall-clock seconds what the machine gave
// them), and whether their reflections and listings are the same.
//
//   bench_integrate_image [IMAGES [FOLDER]]
//
// IMAGES (default 16) images are simulated into FOLDER (default
// ./bench_integrate_image.d), with KPARM.ZIRP from the truth and the
// calibration tables (tests/integration/integrate_scene.hpp).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "integration/image_pipeline.hpp"
#include "integration/integrate_scene.hpp"
#include "integration/integrate_parameters.hpp"
#include "integration/integration_run.hpp"
#include "integration/pixel_labels.hpp"
#include "bench/job_timing.hpp"
#include "lib/record_file.hpp"
#include "lib/runtime.hpp"
#include "lib/sorting.hpp"
#include "lib/text_file.hpp"

extern char** environ;

namespace {

using namespace zirp;
using bench::Clock;
using bench::seconds_since;
namespace fs = std::filesystem;

struct JobTime {
  double wall = -1.0;  // seconds; -1 when the job failed
  double cpu = 0.0;    // user and system seconds of all its threads
};

// Runs `program` in the working directory with "1" on standard input.
JobTime run_job(const std::string& program) {
  const std::string input = "job_number.txt";
  std::FILE* f = std::fopen(input.c_str(), "w");
  std::fputs("1\n", f);
  std::fclose(f);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  const auto t0 = Clock::now();
  int status = -1;
  rusage usage{};
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    wait4(pid, &status, 0, &usage);
  }
  posix_spawn_file_actions_destroy(&actions);
  JobTime t;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) t.wall = seconds_since(t0);
  t.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  return t;
}

// The per-image pipeline run by `tasks` tasks at once, each over every
// image of `slots` with its own copies of the slots and its own files.
struct StageRun {
  PipelineTimes times;            // summed over the tasks
  std::vector<double> per_image;  // wall seconds of task 1's images
  double seconds = 0.0;           // wall seconds of task 1
  int64_t records = 0;            // records of task 1
};

StageRun run_tasks(const IntegrationRun& run, const std::vector<ImageResult>& slots, int tasks) {
  StageRun out;
  std::vector<PipelineTimes> times(static_cast<size_t>(tasks));
  auto one_task = [&](int k) {
    const std::string id = std::to_string(k);
    TextWriter listing;
    listing.open("LP_bench" + id + ".tmp");
    IntegrationTask task;
    task.k = 2;  // no echo on standard output
    task.images = {1, static_cast<int32_t>(slots.size())};
    task.listing = &listing;
    task.scratch = "SCRATCH_bench" + id + ".tmp";
    task.bin_name = "bin_bench" + id + ".tmp";
    RecordWriter bin;
    bin.open(task.bin_name);
    std::vector<ImageResult> mine = slots;
    ImagePipeline pipeline(run, task);
    for (ImageResult& slot : mine) {
      const auto t0 = Clock::now();
      pipeline.integrate_image(slot, bin);
      if (k == 0) {
        out.per_image.push_back(seconds_since(t0));
        out.seconds += out.per_image.back();
        out.records += std::max(slot.control[0], 0);
      }
    }
    bin.close();
    listing.close();
    for (const char* name : {"LP_bench", "SCRATCH_bench", "bin_bench"}) {
      fs::remove(name + id + ".tmp");
    }
    times[static_cast<size_t>(k)] = pipeline.times();
  };
  std::vector<std::thread> threads;
  for (int k = 0; k < tasks; ++k) threads.emplace_back(one_task, k);
  for (std::thread& t : threads) t.join();
  for (const PipelineTimes& t : times) {
    out.times.read += t.read;
    out.times.setup += t.setup;
    out.times.labels += t.labels;
    out.times.gain += t.gain;
    out.times.classes += t.classes;
    out.times.strong_spots += t.strong_spots;
    out.times.profiles += t.profiles;
    out.times.refinement += t.refinement;
    out.times.reflections += t.reflections;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int images = argc > 1 ? std::atoi(argv[1]) : 16;
  const fs::path folder = fs::absolute(argc > 2 ? argv[2] : "bench_integrate_image.d");
  fs::create_directories(folder);
  std::printf("simulating %d images of 1475 x 1679 pixels in %s\n", images, folder.c_str());
  const test::IntegrationScene scene(
      folder,
      test::words("--images " + std::to_string(images) +
                  " --detector large --gain 2 --dark 7 --background 6 --sensor-thickness 0"
                  " --blank-fraction 0 --seed 5"),
      test::Perturbation{}, {700, 740, 900, 960});
  fs::current_path(folder);
  const IntegrateInput in = scene.input();

  // The job's shared data, read as the job reads it.
  IntegrationRun run;
  run.in = &in;
  std::vector<ImageResult> slots(static_cast<size_t>(images));
  if (read_kparm("KPARM.ZIRP", 0, in.NIMG, in.NSEG, in.NAMLEN, 0, run, slots) != KparmRead::Ok ||
      !read_run_tables(0, "SCRATCH_0101.tmp", run).empty()) {
    std::fprintf(stderr, "cannot read the inputs\n");
    return 1;
  }

  // The per-image pipeline with its stage times: one task alone, then
  // `kConcurrent` tasks at once, each over all the images (as the job's
  // threads run them, so that a stage that streams memory shows how much it
  // slows down when the cores share the memory bandwidth).
  constexpr int kConcurrent = 8;
  const StageRun alone = run_tasks(run, slots, 1);
  const StageRun together = run_tasks(run, slots, kConcurrent);
  const double n = static_cast<double>(images);
  std::vector<double> sorted = alone.per_image;
  std::sort(sorted.begin(), sorted.end());
  std::printf(
      "one core: %.1f ms per image (median %.1f, fastest %.1f, slowest %.1f), "
      "%.0f records per image\n",
      1e3 * alone.seconds / n, 1e3 * sorted[sorted.size() / 2], 1e3 * sorted.front(),
      1e3 * sorted.back(), static_cast<double>(alone.records) / n);
  std::printf("  CPU ms per image and stage:          1 task  %d tasks at once\n", kConcurrent);
  const PipelineTimes& a = alone.times;
  const PipelineTimes& b = together.times;
  const double nb = n * kConcurrent;
  const std::tuple<const char*, double, double> stages[] = {
      {"read (lookup, CBF decompression)", a.read, b.read},
      {"set-up (detector, beam, crystal)", a.setup, b.setup},
      {"usable pixels, labels and sort", a.labels, b.labels},
      {"gain map (gainseg)", a.gain, b.gain},
      {"classes (pixclas)", a.classes, b.classes},
      {"strong spots and mosaicity", a.strong_spots, b.strong_spots},
      {"profiles and average profile", a.profiles, b.profiles},
      {"geometry refinement", a.refinement, b.refinement},
      {"reflections (predict, fit, write)", a.reflections, b.reflections}};
  double sum_a = 0, sum_b = 0;
  for (const auto& [name, sa, sb] : stages) {
    std::printf("  %-36s %7.1f  %7.1f\n", name, 1e3 * sa / n, 1e3 * sb / nb);
    sum_a += sa;
    sum_b += sb;
  }
  std::printf("  %-36s %7.1f  %7.1f (%.2fx)\n", "all stages", 1e3 * sum_a / n, 1e3 * sum_b / nb,
              (sum_b / nb) / (sum_a / n));

  // The sort of 2.5 M labelled pixels in raster order (runs of about a dozen
  // pixels along x, reflections a dozen rows high): the quicksort of the
  // library against the runs of the labelling, sorted and visited
  // reflection by reflection.
  {
    std::vector<HklRecord> raster;
    for (int32_t y = 1; y <= run.NY; ++y) {
      for (int32_t x = 1; x <= run.NX; ++x) {
        raster.push_back({static_cast<int16_t>(std::lround(x / 12.3 + y / 200.0)),
                          static_cast<int16_t>(std::lround(y / 11.7)),
                          static_cast<int16_t>(std::lround((x + y) / 97.0)),
                          static_cast<int16_t>(x), static_cast<int16_t>(y)});
      }
    }
    std::vector<HklRecord> work = raster;
    auto t0 = Clock::now();
    qsorte(1, static_cast<int64_t>(work.size()), work);
    const double quick = seconds_since(t0);
    t0 = Clock::now();
    RunList runs;
    for (const HklRecord& p : raster) runs.add(p);
    std::vector<LabelRun> sorted(runs.runs().size());
    LargeBuffer<uint32_t> counts;
    sort_runs(runs.runs(), sorted, counts);
    std::vector<HklRecord> buffer;
    size_t visited = 0;
    for_each_reflection(sorted, buffer,
                        [&](std::span<const HklRecord> group) { visited += group.size(); });
    const double by_runs = seconds_since(t0);
    std::printf(
        "sort of %zu labelled pixels: quicksort %.1f ms; %zu runs sorted and %zu pixels "
        "visited %.1f ms\n",
        raster.size(), 1e3 * quick, sorted.size(), visited, 1e3 * by_runs);
  }

  // Whole jobs through the worker programs, the best of three runs each;
  // the reflections and the listing must not depend on the threads.
  const std::string bin_dir = std::string(ZIRP_BINARY_DIR) + "/integration/";
  std::string first_records, first_listing;
  bool same = true;
  for (const auto& [program, threads] :
       {std::pair{"zirpmeasure", 1}, std::pair{"zirpmeasure_par", 1},
        std::pair{"zirpmeasure_par", 8}}) {
    IntegrateInput job = in;
    job.NTHREADS = threads;
    if (!write_parameters("zirpmeasure.tmp", 0, vers(), job, "")) return 1;
    JobTime best;
    for (int rep = 0; rep < 3; ++rep) {
      const JobTime t = run_job(bin_dir + program);
      if (t.wall < 0) return 1;
      if (best.wall < 0 || t.wall < best.wall) best = t;
    }
    const std::string records = bench::read_file("bin2_01.tmp");
    const std::string listing = bench::read_file("LP_01.tmp");
    if (first_records.empty()) {
      first_records = records;
      first_listing = listing;
    }
    same = same && records == first_records && listing == first_listing;
    std::printf("%-16s NTHREADS %d: %.2f s for %d images (%.0f ms per image), CPU %.2f s\n",
                program, threads, best.wall, images, 1e3 * best.wall / n, best.cpu);
  }
  std::printf("reflections and listing of the three jobs %s\n", same ? "identical" : "DIFFER");
  return same ? 0 : 1;
}
