// The scaling engine's keyword file: the pre-scan (dimens), which counts
// what the job must size and reads the headers of the input files, and the
// parser (pmordan), which fills ScalingParameters.
//
// Both recognise only the engine's own keywords, anywhere in a line before
// its comment ("!"), each preceded by a blank (lib/keyword_line.hpp), so
// that the driver's ZIRP.INP serves in the CORRECT step. The file's name
// (11 characters, blank-padded) selects the mode: it contains
// "PENWORT.INP" in the scaling program, anything else (the driver passes
// "ZIRP.INP") is the CORRECT step, with INTEGRATE.HKL as the one input file
// and ZIRP_ASCII.HKL as the default merged file.
//
// A line whose text before its comment runs beyond the 511 characters
// read is refused (a comment may run on). Every error writes its lines on
// standard output and ends the process.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scaling/integrate_reader.hpp"
#include "scaling/scaling_parameters.hpp"

namespace zirp {

// True for the scaling program's keyword file ("PENWORT.INP").
bool program_mode(std::string_view keyword_file);

// The job's listing: PENWORT.LP in the scaling program, CORRECT.LP in the
// CORRECT step.
std::string listing_name(std::string_view keyword_file);

struct Prescan {
  int32_t NPOSTREF = 0, NFILES = 0, NIMGTOT = 0, MAXNAMLEN = 0, NREFTOT = 0;
  int32_t NSEG = 0, NX = 0, NY = 0;
  float QX = 0.0f, QY = 0.0f;
  std::vector<HklHeader> headers;  // one per input file, in file order
};

// The pre-scan of `keyword_file` on handle `unit`, reading the input files'
// headers on handle `hkl_unit`.
Prescan dimens(int unit, int hkl_unit, std::string_view keyword_file);

// Fills `par` (its counts from the pre-scan) from the keyword file. The
// first input file's header gives the segment rectangles.
//
// Each output name (OUTPUT_FILE=, LONG_OUTPUT_FILE=) must denote a file of
// its own, compared as files (lib/same_file.hpp): not the other output, the
// keyword file, the listing, an input file, the reference data set, a
// refined parameter file of the job, nor any of `run_files` (the files of
// the caller's run); else the parse stops with "NAME CLASH FOR FILE" and
// the output's name, before the job writes anything.
void pmordan(int unit, std::string_view keyword_file, const Prescan& counts,
             ScalingParameters& par, std::span<const std::string> run_files = {});

}  // namespace zirp
