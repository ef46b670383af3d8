// INTEGRATE job (see integrate.hpp). Not part of this build yet.
#include "integration/integrate.hpp"

#include "lib/fatal.hpp"

namespace zirp {

void integrate(const IntegrateInput&, int32_t) {
  fatal_error("STEP INTEGRATE NOT AVAILABLE IN THIS BUILD");
}

}  // namespace zirp
