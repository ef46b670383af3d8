// FILTER job (see filter.hpp). Not part of this build yet.
#include "filter/filter.hpp"

#include "lib/fatal.hpp"

namespace zirp {

void filter(const FilterInput&, int32_t) { fatal_error("STEP FILTER NOT AVAILABLE IN THIS BUILD"); }

}  // namespace zirp
