// The statistics and merged output of a scaling job (see mcanalyze.hpp).
#include "scaling/mcanalyze.hpp"

#include <array>

#include "scaling/half_sets.hpp"

namespace zirp {

// Runs the job's closing steps in a fixed order, each using the results of the one before:
// half-sets are merged, the error model is fitted, the keys are listed, and the shell statistics
// feed the Wilson fit. That fit gives the factor needed for the merged file, which is written
// last, after the listing blocks.
MergingReport mcanalyze(ScalingJob& job) {
  const ReflectionKeyTable& keys = job.keys;
  const SymmetryOperators ops = job.crystal.operators();
  const float s2min = job.crystal.S2MIN, s2max = job.crystal.S2MAX;
  MergingReport report;

  HalfSetTable table = merge_half_sets(job);
  report.vab = varmod(keys.shell, table);
  const MergedKeyList list = merged_key_list(keys, ops, table);
  report.shells = merging_statistics(keys, table, list, kBijvoetThreshold);

  const auto write = [&](const Lines& lines) {
    for (const std::string& l : lines) job.listing.line(l);
  };
  write(error_model_block(report.vab));
  write(summary_block(report.shells, report.vab, s2min, s2max));
  write(axial_block(keys, ops, table, list, report.shells));

  std::array<float, kResolutionShells> mean{}, count{};
  for (size_t s = 0; s < mean.size(); ++s) {
    mean[s] = report.shells[s].mean;
    count[s] = report.shells[s].mean_count;
  }
  report.wilson = wilplot(s2min, s2max, mean);
  write(wilson_block(report.wilson, s2min, s2max, mean, count));

  // The values are matched to KvoHeader's fields by position alone. Neighbours of one type, such
  // as s2min and s2max, could be swapped without a compile error.
  const ScalingParameters& par = job.par;
  KvoHeader header{job.version_line, job.ZEIT,    par.OUTPUT_FILE, par.INPUT_FILE,
                   par.NIMGTOT,      par.NSEG,    s2min,           s2max,
                   par.SPACE_GROUP_NUMBER, par.UNIT_CELL_CONSTANTS, par.OVERLOAD};
  report.f = outscale(par.UNIT_CELL_CONSTANTS, report.wilson.factor);
  report.file = write_merged_file(job.listing, job.LUN[3], job.results, header, report.vab,
                                  report.f, par.REJECT_ALIEN, keys, table, list, report.shells);
  return report;
}

}  // namespace zirp
