// Brass-plate calibration of the XYCORR step. Not part of this build yet.
#include "calibration/xycorr_methods.hpp"
#include "lib/fatal.hpp"

namespace zirp {

void brascor(StepReport&, int, const XycorrInput&) {
  fatal_error("STEP XYCORR NOT AVAILABLE IN THIS BUILD");
}

}  // namespace zirp
