// INIT step (see init.hpp). Not part of this build yet.
#include "calibration/init.hpp"

#include "lib/fatal.hpp"

namespace zirp {

void init(const InitInput&) { fatal_error("STEP INIT NOT AVAILABLE IN THIS BUILD"); }

}  // namespace zirp
