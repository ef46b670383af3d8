// The phases of a scaling job, in the order qolt runs them. Each takes the
// job's tables (scaling_job.hpp) and writes its part of the listing; every
// failure ends the process.
//
//   1-3   start_job            clocks, file units, mode, listing, banner
//   4-6   read_keywords        pre-scan, tables, keywords, threads
//   7     echo_parameters      parameter echo (listing, then console)
//   8     check_given_crystal  space group and cell of the keywords
//   9-10  read_reflections     data set assembly; alternatives (VERBOSE=2)
//   11    describe_crystal     median cell, symmetry, unique reflections
//   12    build_key_table      NSLOT, word order, key table
//   13    summarise_crystal    crystal summary, operators, key shells
//   14    reference_phase      reference data set (consistent_indexing.hpp)
//   15    consistent_indexing  one indexing for all images
//   16-23 later_phases         scaling, post-refinement (phase 18 calls
//                              reference_after_scaling), parameter file,
//                              merging, unmerged file
//   24    end_job              timing lines, listing closed
#pragma once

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
// False while these phases are not part of the build.
bool later_phases(ScalingJob& job);
// A job whose later phases are missing ends here with the not-available
// line after the timing lines; one that could not write LONG_OUTPUT_FILE
// ends with a non-zero status after them.
void end_job(ScalingJob& job, bool complete);

// The report of phase 23 when LONG_OUTPUT_FILE cannot be written: its line
// on the listing and the console, and the job marked to end non-zero.
void report_long_output_failure(ScalingJob& job);

}  // namespace zirp
