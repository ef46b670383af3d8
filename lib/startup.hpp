// Process start-up common to every program: denormal results are flushed to
// zero and denormal operands read as zero (FTZ and DAZ in the SSE control
// register). Called first in main, before any thread starts, so that every
// thread created later inherits the setting.
#pragma once

namespace zirp {

void program_start();

// True when both flags are set in the calling thread.
bool denormals_flushed();

}  // namespace zirp
