// The unmerged reflection file LONG_OUTPUT_FILE (savehkl): every accepted
// observation of the included images within the job's resolution range as
// one KVO_ASCII record: H, K, L as indexed (3I6), IOBS/Q and SIGMA/Q
// (2ES11.3), XCAL, YCAL (2F8.1), Q (ES11.3), and the input file and image
// number (" " I0 each, from the image code Image# x NFILES + file - 1).
//
// Records of one unique reflection stand together: each accepted
// observation's indices are replaced in place by its representative and
// the signed number of the operator that produced it (iasym), the list is
// sorted by (H', K', L', p, image code) and each record's indices are
// restored (resthkl) as it is written. Observations in range with Q <= 0
// or SIGMA <= 0 are counted as rejected.
//
// The file is written complete under a temporary name and handed to the
// job's set of result files (lib/replaced_file.hpp); a file that cannot be
// written leaves nothing behind and is reported in ERMES.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/replaced_file.hpp"
#include "scaling/engine_listing.hpp"
#include "scaling/scaling_job.hpp"

namespace zirp {

struct UnmergedFileResult {
  int32_t records = 0;
  int32_t rejected = 0;
  std::string ERMES;  // blank on success
};

// Writes job.par.LONG_OUTPUT_FILE on unit LUN(4) into `results`; changes
// the accepted observations' ObservedIndices.
UnmergedFileResult savehkl(ScalingJob& job, ReplacedFileSet& results);

// The listing's summary of the file: records written and rejected.
Lines unmerged_summary(const UnmergedFileResult& r, std::string_view name);

}  // namespace zirp
