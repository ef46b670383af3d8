// Speed of the consistent indexing (scaling phases 14 and 15: reference,
// observation keys, comparison with the reference, selective breeding,
// re-indexing) on simulated P4 data whose images are written at random in
// the true or the twinned setting (k, h, -l), 500 records per image on a
// 1475 x 1679 detector, without a reference. Phases 1-13 run untimed
// before each repetition; the wall time of phases 14-15 is reported as
// best, median and worst of the repetitions, with the number of breeding
// cycles and of included images. (How many end in one setting is checked
// against the simulator's truth by the tests.)
//
// Usage: bench_consistent_indexing [threads] [images...]
//        (default: every processor; 200 and 5000 images)
#include <omp.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/job_timing.hpp"
#include "bench/scaling_bench_job.hpp"
#include "scaling/consistent_indexing.hpp"

namespace {

void write_job(const std::filesystem::path& dir, int images, int threads) {
  zirp::test::DataSetPlan plan;
  plan.images = images;
  plan.records_per_image = 500;
  plan.seed = 2027;
  plan.operators = {{0, 1, 0, 1, 0, 0, 0, 0, -1}};
  for (int i = 0; i < images; ++i) plan.reindex.push_back((i * 2654435761u >> 7) % 2);
  zirp::bench::write_scaling_job(dir, plan, threads);
}

struct Result {
  std::vector<double> seconds;
  int32_t observations = 0, consistent = 0, images = 0, cycles = 0;
};

// `reps` runs of the job in the working folder: phases 1-13 untimed,
// phases 14-15 timed; the included images and breeding cycles of the last.
Result run(int reps) {
  Result r;
  for (int rep = 0; rep < reps; ++rep) {
    zirp::ScalingJob job;
    zirp::bench::input_phases(job);
    const zirp::bench::Clock::time_point t0 = zirp::bench::Clock::now();
    zirp::reference_phase(job);
    zirp::consistent_indexing(job);
    r.seconds.push_back(zirp::bench::seconds_since(t0));
    job.listing.close();
    r.observations = job.obs.count;
    r.images = job.par.NIMGTOT;
    r.consistent = 0;
    for (const zirp::AlternativeIndexings& a : job.alt) r.consistent += a.CHOICE > 0 ? 1 : 0;
    r.cycles = 0;
    const std::string lp = zirp::bench::read_file("PENWORT.LP");
    for (size_t at = lp.find(" CYCLE="); at != std::string::npos; at = lp.find(" CYCLE=", at + 1)) ++r.cycles;
  }
  std::sort(r.seconds.begin(), r.seconds.end());
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::atoi(argv[1]) : omp_get_num_procs();
  std::vector<int> sizes;
  for (int a = 2; a < argc; ++a) sizes.push_back(std::atoi(argv[a]));
  if (sizes.empty()) sizes = {200, 5000};
  std::string tmpl = (std::filesystem::temp_directory_path() / "zirp_bench_XXXXXX").string();
  const std::filesystem::path top = mkdtemp(tmpl.data());
  std::printf("consistent indexing bench, %d threads\n", threads);

  const bool verbose = std::getenv("ZIRP_BENCH_VERBOSE") != nullptr;
  for (int images : sizes) {
    const std::filesystem::path dir = top / std::to_string(images);
    std::filesystem::create_directory(dir);
    write_job(dir, images, threads);
    std::filesystem::current_path(dir);
    std::fflush(stdout);
    const int console = dup(1);
    if (!verbose) std::freopen("/dev/null", "w", stdout);
    const Result r = run(images > 1000 ? 3 : 7);
    std::fflush(stdout);
    dup2(console, 1);
    close(console);
    std::printf("phases 14-15, %5d images / %8d observations: best %7.3f s, median %7.3f s, worst %7.3f s"
                " wall; %d cycles, %d of %d images included\n",
                images, r.observations, r.seconds.front(), r.seconds[r.seconds.size() / 2], r.seconds.back(),
                r.cycles, r.consistent, r.images);
    std::filesystem::current_path(top);
  }
  std::filesystem::current_path(top.parent_path());
  std::filesystem::remove_all(top);
  return 0;
}
