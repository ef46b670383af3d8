// Trusted-pixel mask (see goodpix.hpp). Not part of this build yet; the
// mask is first needed by the FILTER step.
#include "calibration/goodpix.hpp"

#include "lib/fatal.hpp"

namespace zirp {

int64_t goodpix(const GoodpixInput&, std::span<int8_t>) {
  fatal_error("STEP FILTER NOT AVAILABLE IN THIS BUILD");
}

}  // namespace zirp
