// POWDER step (see powder.hpp). Not part of this build yet.
#include "calibration/powder.hpp"

#include "lib/fatal.hpp"

namespace zirp {

void powder(const PowderInput&) { fatal_error("STEP POWDER NOT AVAILABLE IN THIS BUILD"); }

}  // namespace zirp
