// Speed of the INTEGRATE step on simulated stills of the large detector
// (1475 x 1679 pixels, CBF byte-offset, about 1000 reflections per image;
// tests/sim): the per-image pipeline on one core, image by image, with the
// time of each stage (the read and decompression of the image included),
// then whole jobs of the worker programs zirpmeasure (one thread) and
// zirpmeasure_par (NTHREADS 1 and 8) on the same images, with their
// wall-clock and CPU seconds (on a busy machine the CPU seconds show what
// the threads cost, the wall-clock seconds what the machine gave them).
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
#include <vector>

#include "image/correction_tables.hpp"
#include "image/table_image.hpp"
#include "integration/image_pipeline.hpp"
#include "integration/integrate_scene.hpp"
#include "integration/integration_run.hpp"
#include "integration/pixel_labels.hpp"
#include "bench/job_timing.hpp"
#include "lib/record_file.hpp"
#include "lib/runtime.hpp"
#include "lib/sorting.hpp"
#include "lib/text_file.hpp"
#include "worker/worker_parameters.hpp"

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
      read_correction_tables(0, "SCRATCH_0101.tmp", run.NX, run.NY, run.xy) != kTablesRead) {
    std::fprintf(stderr, "cannot read the inputs\n");
    return 1;
  }
  const size_t npix = static_cast<size_t>(run.NX) * static_cast<size_t>(run.NY);
  run.blank.resize(npix);
  run.bkginit.resize(npix);
  if (!read_table_image(0, "SCRATCH_0101.tmp", "BLANK.cbf", run.NX, run.NY, run.blank) ||
      !read_table_image(0, "SCRATCH_0101.tmp", "BKGINIT.cbf", run.NX, run.NY, run.bkginit)) {
    std::fprintf(stderr, "cannot read the tables\n");
    return 1;
  }

  // One task over all images, one core.
  TextWriter listing;
  listing.open("LP_0101.tmp");
  IntegrationTask task;
  task.k = 2;  // no echo on standard output
  task.images = {1, images};
  task.listing = &listing;
  task.scratch = "SCRATCH_0101.tmp";
  task.bin_name = "bin_0101.tmp";
  RecordWriter bin;
  bin.open(task.bin_name);
  ImagePipeline pipeline(run, task);
  std::vector<double> per_image;
  int64_t records = 0;
  for (ImageResult& slot : slots) {
    const auto t0 = Clock::now();
    pipeline.integrate_image(slot, bin);
    per_image.push_back(seconds_since(t0));
    records += std::max(slot.control[0], 0);
  }
  bin.close();
  std::vector<double> sorted = per_image;
  std::sort(sorted.begin(), sorted.end());
  double total = 0;
  for (double s : per_image) total += s;
  const double n = static_cast<double>(images);
  std::printf(
      "one core: %.1f ms per image (median %.1f, fastest %.1f, slowest %.1f), "
      "%.0f records per image\n",
      1e3 * total / n, 1e3 * sorted[sorted.size() / 2], 1e3 * sorted.front(), 1e3 * sorted.back(),
      static_cast<double>(records) / n);
  const PipelineTimes& t = pipeline.times();
  const std::pair<const char*, double> stages[] = {
      {"read (lookup, CBF decompression)", t.read},
      {"set-up (detector, beam, crystal)", t.setup},
      {"usable pixels, labels and sort", t.labels},
      {"gain map (gainseg)", t.gain},
      {"classes (pixclas)", t.classes},
      {"strong spots and mosaicity", t.strong_spots},
      {"profiles and average profile", t.profiles},
      {"geometry refinement", t.refinement},
      {"reflections (predict, fit, write)", t.reflections}};
  for (const auto& [name, s] : stages) std::printf("  %-36s %7.1f ms\n", name, 1e3 * s / n);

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
    std::vector<LabelRun> runs, sorted;
    for (const HklRecord& p : raster) add_to_runs(runs, p);
    sorted.resize(runs.size());
    std::vector<uint32_t> counts;
    sort_runs(runs, sorted, counts);
    std::vector<HklRecord> buffer;
    size_t visited = 0;
    for_each_reflection(sorted, buffer,
                        [&](std::span<const HklRecord> group) { visited += group.size(); });
    const double by_runs = seconds_since(t0);
    std::printf(
        "sort of %zu labelled pixels: quicksort %.1f ms; %zu runs sorted and %zu pixels "
        "visited %.1f ms\n",
        raster.size(), 1e3 * quick, runs.size(), visited, 1e3 * by_runs);
  }

  // Whole jobs through the worker programs.
  const std::string bin_dir = std::string(ZIRP_BINARY_DIR) + "/integration/";
  for (const auto& [program, threads] :
       {std::pair{"zirpmeasure", 1}, std::pair{"zirpmeasure_par", 1},
        std::pair{"zirpmeasure_par", 8}}) {
    IntegrateInput job = in;
    job.NTHREADS = threads;
    if (!write_integrate_parameters("zirpmeasure.tmp", 0, vers(), job, "")) return 1;
    const JobTime t = run_job(bin_dir + program);
    std::printf("%-16s NTHREADS %d: %.2f s for %d images (%.0f ms per image), CPU %.2f s\n",
                program, threads, t.wall, images, 1e3 * t.wall / n, t.cpu);
  }
  return 0;
}
