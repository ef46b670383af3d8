// Scaling jobs of the benches: a simulated data set written with its
// keyword file (space group and cell of the simulation) into a folder, and
// the job's phases 1 to 13 run in the working folder.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "lib/text_file.hpp"
#include "scaling/qolt_phases.hpp"
#include "scaling_data/hkl_dataset.hpp"

namespace zirp::bench {

// data.hkl and PENWORT.INP in `dir`, for `threads` threads.
inline void write_scaling_job(const std::filesystem::path& dir, const test::DataSetPlan& plan, int threads) {
  const auto data = test::generate_data_set(plan);
  test::write_integrate_hkl((dir / "data.hkl").string(), data);
  TextWriter inp;
  inp.open((dir / "PENWORT.INP").string());
  inp.line("INPUT_FILE= data.hkl");
  inp.line("OUTPUT_FILE= merged.hkl");
  char crystal[160];
  std::snprintf(crystal, sizeof crystal, "SPACE_GROUP_NUMBER= %d UNIT_CELL_CONSTANTS= %g %g %g %g %g %g",
                plan.space_group, plan.cell[0], plan.cell[1], plan.cell[2], plan.cell[3], plan.cell[4],
                plan.cell[5]);
  inp.line(crystal);
  inp.line("OVERLOAD= 1000000 AIR= 0.0");
  inp.line("MAXIMUM_NUMBER_OF_PROCESSORS= " + std::to_string(threads));
  inp.close();
  std::printf("  %d images, %zu records written\n", plan.images, data.records.size());
}

// Phases 1 to 13 of the job in the working folder (the listing stays open).
inline void input_phases(ScalingJob& job) { zirp::input_phases(job, "PENWORT.INP"); }

}  // namespace zirp::bench
