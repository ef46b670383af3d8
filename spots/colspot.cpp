// COLSPOT job (see colspot.hpp). Not part of this build yet.
#include "spots/colspot.hpp"

#include "lib/fatal.hpp"

namespace zirp {

void colspot(const ColspotInput&, int32_t) {
  fatal_error("STEP COLSPOT NOT AVAILABLE IN THIS BUILD");
}

}  // namespace zirp
