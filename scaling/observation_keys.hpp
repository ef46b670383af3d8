// The unique-reflection numbers of the observations (ObservationKeys) and
// the re-indexing of an image's observations for its chosen indexing.
//
// A unique-reflection number is the key-table slot of the reflection's key
// (reflection_keys.hpp); a reflection and its Friedel mate share one number
// (their key is built with the fourth word +1). Entries:
//   > 0  the unique-reflection number;
//   0    no number: unusable image, observation or alternative, a
//        systematically absent reflection (per-alternative form only), an
//        exhausted search, or indices that the alternative cannot
//        re-index to whole numbers (a record that breaks its file's
//        centring);
//   < 0  from a search: the key is not in the table (say beyond its
//        resolution range), minus the free slot's link; in the
//        per-alternative form also minus the number of an observation
//        whose reflection under alternative 1 recurs under another
//        alternative (all its entries are then made non-positive, so it
//        never helps to tell the alternatives apart).
//
// Re-indexing with an alternative (matrix rows r of coefficients M(r,1..3)
// and an additive term M(r,4), divisor D): index r = (M(r,1) H + M(r,2) K
// + M(r,3) L) / D + M(r,4), in 32-bit integers; a row sum that is not a
// multiple of D makes the observation unusable under that alternative.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "scaling/index_symmetry.hpp"
#include "scaling/observation_table.hpp"
#include "scaling/reflection_keys.hpp"

namespace zirp {

// One observation's numbers under alternatives 1..4 of its image.
using AlternativeKeys = std::array<int32_t, kMaxAlternatives>;

struct ObservationKeys {
  // Per observation, under each alternative; lives from loop A until just
  // before the choices are applied.
  std::vector<AlternativeKeys> alternative;
  // Per observation, under the image's chosen alternative (0 for images
  // without one); filled by setidx, kept to the end of the job.
  std::vector<int32_t> chosen;
};

// (H, K, L) re-indexed by `m` with divisor `d` (> 0); none when a row sum
// is not a multiple of d.
std::optional<Hkl> reindex(const ReindexMatrix& m, int32_t d, const Hkl& h);

// Fills the per-alternative entries of every observation of images
// first..last (1-based, inclusive). The observation tables `hkl`, `rec`,
// `keys` (and `chosen` below) are the job's whole tables, indexed by
// observation.
void hklhash(const SymmetryOperators& ops, int32_t first, int32_t last,
             std::span<const ImageParameters> images, std::span<const AlternativeIndexings> alt,
             const ReflectionKeyTable& table, std::span<const ObservedIndices> hkl,
             std::span<const ObservationRecord> rec, std::span<AlternativeKeys> keys);

// Applies the image's CHOICE (nothing for CHOICE or divisor <= 0): its
// basis re-expressed in the new indexing, its observations' indices
// re-indexed in place and their chosen-form entries written (the number of
// the reflection's key, absent reflections included). An observation that
// cannot be re-indexed to whole numbers keeps its indices, gets entry 0
// and SIGMA -1 so that no later phase uses it. A key that is not positive
// or a search that gives up ends the process.
void setidx(const SymmetryOperators& ops, const AlternativeIndexings& alt,
            const ReflectionKeyTable& table, ImageParameters& image, std::span<ObservedIndices> hkl,
            std::span<ObservationRecord> rec, std::span<int32_t> chosen);

}  // namespace zirp
