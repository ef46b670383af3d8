// Scaling engine entry (see qolt.hpp). Not part of this build yet.
#include "scaling/qolt.hpp"

#include "lib/fatal.hpp"

namespace zirp {

void qolt(std::string_view) { fatal_error("STEP CORRECT NOT AVAILABLE IN THIS BUILD"); }

}  // namespace zirp
