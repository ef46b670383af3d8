// ZODUVA job (see zoduva.hpp). Not part of this build yet.
#include "indexing/zoduva.hpp"

#include "lib/fatal.hpp"

namespace zirp {

void zoduva(const ZoduvaInput&, int32_t) { fatal_error("STEP ZODUVA NOT AVAILABLE IN THIS BUILD"); }

}  // namespace zirp
