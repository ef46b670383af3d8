// The refined parameter files (saveparm): per input reflection file the
// geometry of its included images after post-refinement, in the line
// layout of KPARM.ZIRP (lib/kparm_file.hpp): the image directory, the
// count line, the space group, the rotation line (oscillation range and
// unit axis from the file's first image's rotation vector; 0 and a zero
// axis for a file without images), one line per detector segment with the
// file's refined segment geometry, and nine lines per image with CHOICE > 0
// (trimmed name, wavelength and S0, basis vectors a, b, c, ORGX ORGY F,
// detector axes).
//
// Names: GKPARM.ZIRP for a job of one input file, GKPARM_1.ZIRP ..
// GKPARM_n.ZIRP for n > 1. The files are written complete under temporary
// names and handed to the job's set of result files, which replaces them
// together with the job's other results (lib/replaced_file.hpp); a file
// that cannot be written removes every temporary file of the set, so that
// no result file of the job is replaced, and ends the process with
// " !!! ERROR !!! CANNOT OPEN OR WRITE " and its name on standard output.
#pragma once

#include <cstdint>
#include <string>

#include "lib/replaced_file.hpp"
#include "scaling/engine_listing.hpp"
#include "scaling/scaling_job.hpp"

namespace zirp {

// The file name of input file `file` (1-based) of `nfiles`.
std::string gkparm_name(int32_t file, int32_t nfiles);

// The text of the file of input file `file` (0-based).
std::string gkparm_text(const ScalingJob& job, size_t file);

// Writes every file on unit LUN(4) into `results`.
void saveparm(const ScalingJob& job, ReplacedFileSet& results);

// The listing's table of refined diffraction parameters: per image its S0
// and basis vectors a, b, c, "-" for an excluded one.
Lines refined_parameter_table(const ScalingJob& job);

}  // namespace zirp
