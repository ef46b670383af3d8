// The phases of a scaling job, in the order qolt runs them. Each takes the
// job's tables (scaling_job.hpp) and writes its part of the listing; every
// failure ends the process.
//
//   1-3   start_job                clocks, file units, mode, listing, banner
//   4-6   read_keywords            pre-scan, tables, keywords, threads
//   7     echo_parameters          parameter echo (listing, then console)
//   8     check_given_crystal      space group and cell of the keywords
//   9-10  read_reflections         data set assembly; alternatives (VERBOSE=2)
//   11    describe_crystal         median cell, symmetry, unique reflections
//   12    build_key_table          NSLOT, word order, key table
//   13    summarise_crystal        crystal summary, operators, key shells
//   14    reference_phase          reference data set (consistent_indexing.hpp)
//   15    consistent_indexing      one indexing for all images
//   16    initial_scale_factors    image scales (initial_scaling.hpp)
//   17    predict_corrections      XCAL, YCAL, Q (predicted_corrections.hpp)
//   18    reference_after_scaling  reference scaled or discarded
//   19    postrefinement_phase     post-refinement (postrefinement.hpp)
//   20-21 parameter_file_phase     GKPARM files; their table (VERBOSE >= 2)
//   22    mcanalyze                statistics, merged file (mcanalyze.hpp)
//   23    unmerged_file_phase      LONG_OUTPUT_FILE and its summary
//         install_result_files     the result files replaced together
//   24    end_job                  timing lines, listing closed
#pragma once

#include <string>
#include <string_view>

#include "scaling/scaling_job.hpp"

namespace zirp {

void start_job(ScalingJob& job, std::string_view keyword_file);
void read_keywords(ScalingJob& job);
void echo_parameters(ScalingJob& job);
void check_given_crystal(ScalingJob& job);
void read_reflections(ScalingJob& job);
void describe_crystal(ScalingJob& job);
void build_key_table(ScalingJob& job);
void summarise_crystal(ScalingJob& job);
// Phases 1 to 13 in order: the job read, assembled and keyed, ready for
// the reference and the consistent indexing.
void input_phases(ScalingJob& job, std::string_view keyword_file);
// Phase 19: post-refinement (postrefinement.hpp).
void postrefinement_phase(ScalingJob& job);
// Phases 20, 21: the refined parameter files and, with VERBOSE >= 2, their
// table on the listing (parameter_file.hpp). The result files of phases
// 20, 22 and 23 are written complete into job.results and replace their
// previous versions only in install_result_files, all together.
void parameter_file_phase(ScalingJob& job);
// Phase 23: with a LONG_OUTPUT_FILE name, the unmerged file, its summary,
// and the report of a failure (unmerged_file.hpp).
void unmerged_file_phase(ScalingJob& job);
// After phase 23: the result files put in place together. A job that has
// no image with CHOICE > 0 left after scaling and post-refinement replaces
// none of them (their previous versions are kept, never replaced by files
// without images) and stops with a line saying so. A file that cannot be
// renamed ends the process with a line naming it.
void install_result_files(ScalingJob& job);
// A job that could not write LONG_OUTPUT_FILE ends with a non-zero status
// after the timing lines.
void end_job(ScalingJob& job);

// "; " + the job's result files + " NOT CHANGED", as a stop line ends that
// keeps them: the files named as in "GKPARM.ZIRP, ZIRP_ASCII.HKL AND
// UNMERGED.HKL" (the GKPARM files of several input files as
// "GKPARM_1.ZIRP TO GKPARM_n.ZIRP"); empty for a job without result files.
// Needs the input files read (phase 9).
std::string results_not_changed(const ScalingJob& job);

// The report of phase 23 when LONG_OUTPUT_FILE cannot be written: no
// result file of the job is replaced; its line (naming the files kept) on
// the listing and the console, and the job marked to end non-zero.
void report_long_output_failure(ScalingJob& job);

}  // namespace zirp
