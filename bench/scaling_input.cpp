// Speed of the scaling engine's input phases on simulated data: 200 images
// of 500 records on a 1475 x 1679 detector, P4 a = b = 79.1, c = 38.0 A.
// Reports the wall time of phases 1-13 (keywords to key table) with the
// run's threads, the reader's time per record on one thread, the time of
// the alternative indexings per image on one thread, and the wall time of
// phases 1-13 for four times the records. The best of a few repetitions is
// reported; the data are generated (untimed) in a scratch folder.
//
// Usage: bench_scaling_input [threads]   (default: every processor)
#include <omp.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_timing.hpp"
#include "bench/scaling_bench_job.hpp"
#include "lib/text_file.hpp"
#include "scaling/alternative_indexings.hpp"
#include "scaling/integrate_reader.hpp"
#include "scaling/qolt_phases.hpp"
#include "scaling_data/hkl_dataset.hpp"

namespace {


using zirp::bench::best_seconds;

// Phases 1 to 13 of the job in the working folder, console output discarded.
void input_phases(zirp::ScalingJob& job) {
  zirp::bench::input_phases(job);
  job.listing.close();
}

void write_job(const std::filesystem::path& dir, int images, int threads) {
  zirp::test::DataSetPlan plan;
  plan.images = images;
  plan.records_per_image = 500;
  plan.seed = 2024;
  zirp::bench::write_scaling_job(dir, plan, threads);
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::atoi(argv[1]) : omp_get_num_procs();
  std::string tmpl = (std::filesystem::temp_directory_path() / "zirp_bench_XXXXXX").string();
  const std::filesystem::path top = mkdtemp(tmpl.data());
  const std::filesystem::path small = top / "x1", large = top / "x4";
  std::filesystem::create_directory(small);
  std::filesystem::create_directory(large);
  std::printf("scaling input bench, %d threads\n", threads);
  write_job(small, 200, threads);
  write_job(large, 800, threads);

  std::fflush(stdout);
  const int console = dup(1);
  const bool verbose = std::getenv("ZIRP_BENCH_VERBOSE") != nullptr;
  const auto quiet = [verbose] {
    if (!verbose) std::freopen("/dev/null", "w", stdout);
  };
  const auto loud = [console] {
    std::fflush(stdout);
    dup2(console, 1);
  };

  // Phases 1-13 with the run's threads.
  std::filesystem::current_path(small);
  quiet();
  const double t1 = best_seconds(5, [] {
    zirp::ScalingJob job;
    input_phases(job);
  });
  std::filesystem::current_path(large);
  const double t4 = best_seconds(3, [] {
    zirp::ScalingJob job;
    input_phases(job);
  });

  // The reader alone, one file on one thread.
  std::filesystem::current_path(small);
  zirp::ScalingJob job;
  omp_set_num_threads(1);
  input_phases(job);
  const zirp::InputFileData& f = job.files[0];
  zirp::ReaderSettings set;
  set.AIR = 0.0f;
  set.OVERLOAD = 1000000;
  set.NSEG = 1;
  set.QX = job.par.QX;
  set.QY = job.par.QY;
  set.MAXNAMLEN = job.par.MAXNAMLEN;
  set.SEGMENT = job.par.SEGMENT;
  const double t_read = best_seconds(5, [&] {
    zirp::TextWriter lp;
    lp.open("READER.LP");
    zirp::InputFileData file;
    file.name = f.name;
    file.image_count = f.image_count;
    file.records = f.records;
    zirp::ObservationTable obs;
    obs.allocate(f.records);
    std::vector<zirp::ImageParameters> images(static_cast<size_t>(f.image_count));
    zirp::rdintone(lp, 0, set, file, images, obs);  // 0: the lowest free handle
  });

  // The alternative indexings of every image, one thread.
  const double t_alt = best_seconds(5, [&] {
    for (const zirp::ImageParameters& im : job.images) {
      zirp::AlternativeIndexings a;
      zirp::altidx(75, im.DIFPARM, 75, job.par.UNIT_CELL_CONSTANTS, zirp::kMaxAlternatives, a);
    }
  });
  loud();

  std::printf("phases 1-13, 200 x 500 records:   %8.3f s wall (target <= 1.0 s on 8 cores)\n", t1);
  std::printf("phases 1-13, 800 x 500 records:   %8.3f s wall, %.2f x (target <= 4.4 x)\n", t4, t4 / t1);
  std::printf("reader, one thread:               %8.3f us per record (target <= 5 us)\n",
              1e6 * t_read / f.records);
  std::printf("alternative indexings, one thread:%8.3f ms per image (target <= 5 ms)\n",
              1e3 * t_alt / static_cast<double>(job.images.size()));
  std::filesystem::current_path(top.parent_path());
  std::filesystem::remove_all(top);
  return 0;
}
