// Listing blocks of the consistent indexing of all images, each returned
// as its lines; the caller decides where they go (the listing, and for
// some blocks the console after it). Nothing here computes the values
// shown.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "scaling/engine_listing.hpp"
#include "scaling/indexing_state.hpp"
#include "scaling/observation_table.hpp"

namespace zirp {

// The reference and the decision whether images are selected by it, with
// the completeness warning when the reference was asked for (`wanted`)
// but cannot select.
Lines reference_decision(int32_t nref, int32_t nunique, bool select, bool wanted);

// What the comparison with the reference left.
struct ReferenceChoiceCounts {
  int32_t images = 0;
  int32_t unique = 0;    // uniquely indexed
  int32_t multiple = 0;  // with several indexing choices
  int32_t excluded = 0;
  int32_t settings = 1;  // possible unit cell settings
};

// The counts and the notes that follow them.
Lines reference_choice_counts(const ReferenceChoiceCounts& c, int32_t nref, bool select);

// The table of the reference selection (VERBOSE = 2 with selection).
Lines reference_selection_table(std::string_view reference, std::span<const ImageParameters> images,
                                std::span<const AlternativeIndexings> alt, const IndexingState& s);

// The heading of the selective breeding and one line per cycle.
Lines breeding_heading(int32_t images);
std::string cycle_line(int32_t cycle, int32_t changes, int32_t images);

// The table of the breeding result (VERBOSE = 1).
Lines breeding_table(std::span<const ImageParameters> images, std::span<const AlternativeIndexings> alt,
                     const IndexingState& s);

// The table of consistency after scaling (VERBOSE >= 1): `compared` is
// the text that says what the images were compared with.
Lines consistency_table(std::string_view compared, std::span<const ImageParameters> images,
                        std::span<const AlternativeIndexings> alt, const IndexingState& s);

}  // namespace zirp
