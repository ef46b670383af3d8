// XYCORR step (see xycorr.hpp). Not part of this build yet.
#include "calibration/xycorr.hpp"

#include "lib/fatal.hpp"

namespace zirp {

void xycorr(const XycorrInput&) { fatal_error("STEP XYCORR NOT AVAILABLE IN THIS BUILD"); }

}  // namespace zirp
