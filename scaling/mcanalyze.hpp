// The statistics and merged output of a scaling job (mcanalyze): the
// observations of the images with CHOICE >= 1 merged into two half-sets
// per key (half_sets.hpp), the error model fitted and applied
// (error_model.hpp), the merging statistics per shell and the axial
// reflections listed (merging_statistics.hpp), the Wilson line fitted
// (wilson_plot.hpp), and the merged file OUTPUT_FILE written
// (merged_file.hpp) into the job's set of result files. Runs on the
// calling thread; changes none of the job's tables.
#pragma once

#include "scaling/error_model.hpp"
#include "scaling/merged_file.hpp"
#include "scaling/merging_statistics.hpp"
#include "scaling/scaling_job.hpp"
#include "scaling/wilson_plot.hpp"

namespace zirp {

// Minimum I/sigma of the four half-sets of a Pano test.
inline constexpr float kBijvoetThreshold = 2.0f;

// What the phase found, for its callers' checks.
struct MergingReport {
  VarianceModel vab;
  ShellStatistics shells{};
  WilsonFit wilson;
  float f = 0.0f;  // factor of the merged file's intensities
  MergedFileCounts file;
};

// Writes its blocks to the job's listing and the merged file on unit
// LUN(4).
MergingReport mcanalyze(ScalingJob& job);

}  // namespace zirp
