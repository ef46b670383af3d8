// The joins of the worker steps (see joins.hpp). Not part of this build
// yet: each ends the run with an error line naming its step.
#include "driver/joins.hpp"

#include "lib/fatal.hpp"

namespace zirp {

int32_t join_filter(TextWriter&, const FilterJoinInput&, std::span<float>) {
  fatal_error("STEP FILTER NOT AVAILABLE IN THIS BUILD");
}

void join_colspot(TextWriter&, const ColspotJoinInput&, std::span<float>) {
  fatal_error("STEP COLSPOT NOT AVAILABLE IN THIS BUILD");
}

void join_zoduva(TextWriter&, const ZoduvaJoinInput&, std::span<float>) {
  fatal_error("STEP ZODUVA NOT AVAILABLE IN THIS BUILD");
}

void join_integrate(TextWriter&, const IntegrateJoinInput&, std::span<float>) {
  fatal_error("STEP INTEGRATE NOT AVAILABLE IN THIS BUILD");
}

}  // namespace zirp
