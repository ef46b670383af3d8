// Speed of the scaling engine's scaling and merging phases on simulated
// stills: P2(1)2(1)2(1), a = 50, b = 60, c = 70 A to 2.0 A, 200 images of
// 500 records and ten times as many images. Reports, as the best of a few
// repetitions on one thread, the initial scale factors (prepscal) and the
// statistics phase with the merged file (mcanalyze), and the wall time of
// a whole scaling job (qolt) with the run's threads. The data are
// generated and read (untimed) in a scratch folder.
//
// Usage: bench_scaling [threads]   (default: every processor)
#include <omp.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_timing.hpp"
#include "bench/scaling_bench_job.hpp"
#include "bench/quiet_stdout.hpp"
#include "scaling/initial_scaling.hpp"
#include "scaling/mcanalyze.hpp"
#include "scaling/predicted_corrections.hpp"
#include "scaling/qolt.hpp"
#include "scaling/qolt_phases.hpp"
#include "scaling_data/hkl_dataset.hpp"

namespace {

using zirp::bench::best_seconds;

void write_job(const std::filesystem::path& dir, int images, int threads) {
  zirp::test::DataSetPlan plan = zirp::test::merging_plan(images, 500, 2024);
  plan.cell = {50.0, 60.0, 70.0, 90.0, 90.0, 90.0};
  plan.d_min = 2.0;
  zirp::bench::write_scaling_job(dir, plan, threads);
}

// The job of the working folder up to the key table, every image in its
// given indexing (no ambiguity in this crystal) with its observations'
// unique-reflection numbers in `chosen`.
void indexed_job(zirp::ScalingJob& job, std::vector<int32_t>& chosen) {
  zirp::bench::input_phases(job);
  chosen.assign(static_cast<size_t>(job.obs.count), 0);
  for (zirp::AlternativeIndexings& a : job.alt) a.CHOICE = a.NALT > 0 ? 1 : 0;
  for (size_t o = 0; o < chosen.size(); ++o) {
    const zirp::ObservedIndices& h = job.obs.indices[o];
    const zirp::Hklw u = zirp::usym(job.crystal.operators(), {h[0], h[1], h[2]});
    chosen[o] = std::max(0, zirp::key_number(job.keys, zirp::key64(job.keys.flag, u[0], u[1], u[2], 1)));
  }
}

struct Times {
  double prepscal = 0, mcanalyze = 0, job = 0;
};

Times measure(const std::filesystem::path& dir, int threads, int reps) {
  std::filesystem::current_path(dir);
  Times t;
  const zirp::bench::QuietStdout quiet;
  omp_set_num_threads(1);
  zirp::ScalingJob job;
  std::vector<int32_t> chosen;
  indexed_job(job, chosen);
  std::vector<int32_t> list;
  for (size_t i = 0; i < job.alt.size(); ++i)
    if (job.alt[i].CHOICE > 0) list.push_back(static_cast<int32_t>(i));
  // The images as read, on their simulated scales.
  t.prepscal = best_seconds(reps, [&] {
    zirp::prepscal(list, job.images, job.obs.records, chosen, job.keys.NSLOT);
  });
  zirp::initial_scale_factors(job, chosen);
  zirp::predict_corrections(job);
  t.mcanalyze = best_seconds(reps, [&] {
    job.listing.open("MERGING.LP");
    zirp::mcanalyze(job);
    job.listing.close();
  });
  // The whole job, phases 1 to 24, with the run's threads.
  omp_set_num_threads(threads);
  t.job = best_seconds(1, [] { zirp::qolt("PENWORT.INP"); });
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::atoi(argv[1]) : omp_get_num_procs();
  std::string tmpl = (std::filesystem::temp_directory_path() / "zirp_bench_XXXXXX").string();
  const std::filesystem::path top = mkdtemp(tmpl.data());
  const std::filesystem::path small = top / "x1", large = top / "x10";
  std::filesystem::create_directory(small);
  std::filesystem::create_directory(large);
  std::printf("scaling bench, %d threads for the whole job\n", threads);
  write_job(small, 200, threads);
  write_job(large, 2000, threads);
  std::fflush(stdout);

  const Times a = measure(small, threads, 5);
  const Times b = measure(large, threads, 3);
  std::printf("prepscal,  200 x 500, one thread:          %8.3f s (target <= 0.2 s)\n", a.prepscal);
  std::printf("mcanalyze, 200 x 500, one thread:          %8.3f s (target <= 0.3 s)\n", a.mcanalyze);
  std::printf("prepscal,  2000 x 500, one thread:         %8.3f s, %.1f x (target <= 12 x)\n", b.prepscal,
              b.prepscal / a.prepscal);
  std::printf("mcanalyze, 2000 x 500, one thread:         %8.3f s, %.1f x (target <= 12 x)\n", b.mcanalyze,
              b.mcanalyze / a.mcanalyze);
  std::printf("whole job, 200 x 500, %2d threads:          %8.3f s (target <= 15 s on 8 cores)\n", threads, a.job);
  std::printf("whole job, 2000 x 500, %2d threads:         %8.3f s\n", threads, b.job);
  std::filesystem::current_path(top.parent_path());
  std::filesystem::remove_all(top);
  return 0;
}
