// Speed of post-refinement on simulated stills: 200 images of 500
// observations (P2(1)2(1)2(1), 40 x 50 x 60 A to 2 A, two detector
// segments) held with perturbed geometry (orientation 0.1 deg, beam
// 0.05 deg, cell 0.3 %, mosaicity 30 %), one cycle refining every group
// (SKALA B-FACTOR MOSAICITY BEAM ORIENTATION CELL POSITION) with the
// internal reference; best of three on 8 threads and on one. Then the
// wall time of a whole scaling job (qolt: default cycle plus one full
// cycle, merged and unmerged files) on 200 x 500 simulated records, the
// file carrying the same perturbations, with 8 threads. Jobs run in a scratch folder.
//
// Usage: bench_postrefine [threads]   (default 8)
#include <omp.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <filesystem>
#include <string>

#include "bench/bench_timing.hpp"
#include "bench/quiet_stdout.hpp"
#include "bench/scaling_bench_job.hpp"
#include "postref_fixture.hpp"
#include "scaling/postrefinement.hpp"
#include "scaling/qolt.hpp"

namespace {

using zirp::bench::best_seconds;

// What a cycle changes, restored before each repetition.
struct Snapshot {
  std::vector<zirp::ImageParameters> images;
  std::vector<zirp::AlternativeIndexings> alt;
  std::vector<zirp::ObservationRecord> records;
  std::vector<zirp::InputFileData> files;
};

double time_cycle(zirp::ScalingJob& job, const Snapshot& s, int threads, int reps, int32_t& accepted) {
  omp_set_num_threads(threads);
  job.par.POSTREFINE = {" SKALA B-FACTOR MOSAICITY BEAM ORIENTATION CELL POSITION"};
  double best = 1e30;
  for (int r = 0; r < reps; ++r) {
    job.images = s.images;
    job.alt = s.alt;
    job.obs.records = s.records;
    job.files = s.files;
    zirp::PostrefinementResult res;
    best = std::min(best, best_seconds(1, [&] { res = zirp::postrefine(job); }));
    accepted = 0;
    for (const auto& x : res.image) accepted += x.NACC > 0;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::atoi(argv[1]) : 8;
  std::string tmpl = (std::filesystem::temp_directory_path() / "zirp_bench_XXXXXX").string();
  const std::filesystem::path top = mkdtemp(tmpl.data());
  std::filesystem::current_path(top);

  zirp::test::ScenePlan plan;
  plan.images = 200;
  plan.max_obs = 500;
  plan.nseg = 2;
  plan.noise = 0.02;
  plan.pos_noise_px = 0.1;
  zirp::test::Scene scene = zirp::test::make_scene(plan);
  const Snapshot snap{scene.job.images, scene.job.alt, scene.job.obs.records, scene.job.files};
  std::printf("post-refinement bench: %d images, %d observations\n", plan.images, scene.job.obs.count);
  std::fflush(stdout);
  int32_t acc_n = 0, acc_1 = 0;
  double tn = 0.0, t1 = 0.0;
  {
    const zirp::bench::QuietStdout quiet;
    tn = time_cycle(scene.job, snap, threads, 3, acc_n);
    t1 = time_cycle(scene.job, snap, 1, 3, acc_1);
  }
  std::printf("one full cycle, %2d threads:  %8.3f s (target <= 1.5 s), %d images refined\n", threads, tn, acc_n);
  std::printf("one full cycle,  1 thread:   %8.3f s (target <= 8 s), %d images refined\n", t1, acc_1);

  // A whole job on files.
  zirp::test::DataSetPlan ds = zirp::test::merging_plan(200, 500, 2024);
  ds.b_range = {-3.0, 3.0};
  ds.written_orientation_deg = 0.1;
  ds.written_beam_deg = 0.05;
  ds.written_cell_rel = 0.003;
  ds.written_mosaicity_rel = 0.3;
  zirp::bench::write_scaling_job(top, ds, threads);
  {
    zirp::TextWriter inp;
    inp.open("PENWORT.INP");
    inp.line("INPUT_FILE= data.hkl");
    inp.line("OUTPUT_FILE= merged.hkl");
    inp.line("LONG_OUTPUT_FILE= unmerged.hkl");
    inp.line("SPACE_GROUP_NUMBER= 19 UNIT_CELL_CONSTANTS= 40 50 60 90 90 90");
    inp.line("OVERLOAD= 1000000 AIR= 0.0");
    inp.line("POSTREFINE= SKALA");
    inp.line("POSTREFINE= SKALA B-FACTOR MOSAICITY BEAM ORIENTATION CELL");
    inp.line("MAXIMUM_NUMBER_OF_PROCESSORS= " + std::to_string(threads));
    inp.close();
  }
  double whole = 0.0;
  {
    const zirp::bench::QuietStdout quiet;
    whole = best_seconds(1, [] { zirp::qolt("PENWORT.INP"); });
  }
  std::printf("whole job, 200 x 500, %2d threads: %8.3f s (target <= 15 s)\n", threads, whole);
  // What the job did: its post-refinement statistics lines and the records
  // of the unmerged file.
  std::FILE* lp = std::fopen("PENWORT.LP", "r");
  char line[256];
  while (lp != nullptr && std::fgets(line, sizeof line, lp) != nullptr)
    if (std::string(line).find(" SKALA") == 40) std::printf("  %s", line);
  if (lp != nullptr) std::fclose(lp);
  std::FILE* un = std::fopen("unmerged.hkl", "r");
  int64_t records = 0;
  while (un != nullptr && std::fgets(line, sizeof line, un) != nullptr) records += line[0] != '!';
  if (un != nullptr) std::fclose(un);
  std::printf("  %lld records in the unmerged file\n", static_cast<long long>(records));
  std::filesystem::current_path(top.parent_path());
  std::filesystem::remove_all(top);
  return 0;
}
