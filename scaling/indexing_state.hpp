// The per-image state of the consistent indexing of a scaling job, beside
// the NALT and CHOICE of each image's AlternativeIndexings.
#pragma once

#include <cstdint>
#include <vector>

namespace zirp {

struct IndexingState {
  // Images are selected by their agreement with the reference: a usable
  // reference (more than half of the possible unique reflections) was asked
  // for by USE_REFERENCE_IN_POSTREFINEMENT=TRUE.
  bool SELECT_BY_REFERENCE = false;
  // Per image (index = image number - 1):
  std::vector<float> RHO;       // tanh of the mean Fisher z behind the choice
  std::vector<int32_t> NPAIR;   // effective number of pairs behind RHO
  // Alternative proposed by the current breeding cycle, and the decision
  // (0 open, 1 decided, 2 ambiguous); both freed once the choices are applied.
  std::vector<int32_t> NEWCHOICE;
  std::vector<int8_t> DECISION;
};

}  // namespace zirp
