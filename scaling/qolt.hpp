// The scaling engine: one whole scaling job.
//
// Reads the keyword file `keyword_file` (blank-padded; the CORRECT step
// passes "ZIRP.INP" padded to 11 characters) with its own keyword reader,
// reads INTEGRATE.HKL, writes CORRECT.LP, the merged reflection file and
// GKPARM.ZIRP, and returns. Errors end the process.
#pragma once

#include <string_view>

namespace zirp {

void qolt(std::string_view keyword_file);

}  // namespace zirp
