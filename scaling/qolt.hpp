// The scaling engine: one whole scaling job per call.
//
// `keyword_file` is an 11-character text: "PENWORT.INP" (the scaling
// program; listing PENWORT.LP, input files from INPUT_FILE=) or anything
// else, the CORRECT step passing "ZIRP.INP" and three blanks (listing
// CORRECT.LP, input INTEGRATE.HKL, merged file ZIRP_ASCII.HKL by default).
// The job runs its phases in a fixed order (qolt_phases.hpp) and returns
// only after a complete job; every fatal condition ends the process with a
// non-zero status, as does a job that could not write LONG_OUTPUT_FILE
// (after its closing lines).
//
// `run_files` names the other files of the caller's run (the CORRECT step
// passes every file of the driver's run): the job stops before it writes
// anything when an output name denotes one of them (keyword_file.hpp).
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zirp {

void qolt(std::string_view keyword_file, std::span<const std::string> run_files = {});

}  // namespace zirp
