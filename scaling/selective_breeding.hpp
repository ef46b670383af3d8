// One image against all other images: the per-image step of a selective-
// breeding cycle (choice1).
//
// For each alternative a of image i, the image's intensities under a are
// compared with those of every partner image j (NALT > 0, CHOICE > 0,
// j != i) under the partner's current CHOICE: per partner the binned
// correlation of their common reflections (corfish); a partner counts with
// more than 3 effective pairs m, and the alternative's score is the
// m-weighted mean z over the partners (summed in image order), counted
// when the partners' m add up to more than 3. The choice rule of
// choose_alternative then proposes NEWCHOICE and sets RHO, NPAIR and
// DECISION (left open when no alternative counts).
//
// Cost: instead of passing over every partner's observations, a cycle
// first indexes the partners' intensities by reflection number
// (PartnerIndex, one pass over all observations, each reflection's entries
// in image order). Image i then reads only the partner entries of its own
// reflections, once, and sums each partner's pairs on the way. A partner
// sharing fewer than 7 reflections never gives more than 3 effective
// pairs; one sharing fewer than 20 forms one bin, whose correlation follows
// from the sums; only partners of several bins have their pairs gathered
// (a second pass, when there are any) for corfish. The choices are those
// of the direct comparison; the correlations agree with it to rounding.
// Working storage (BreedingScratch) is allocated once per block of images
// before the cycles and reused for every image: no table of the size of
// the key table, and nothing on the stack that grows with the data.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "scaling/indexing_state.hpp"
#include "scaling/intensity_correlation.hpp"
#include "scaling/observation_keys.hpp"
#include "scaling/observation_table.hpp"

namespace zirp {

// A partner's intensity of one reflection.
struct PartnerEntry {
  int32_t image = 0;  // 0-based image
  float mean = 0.0f;  // sum IOBS / sum Q
};



// The intensities of every image with NALT > 0 and CHOICE > 0 under its
// CHOICE, by reflection number (1..NSLOT), each reflection's entries in
// image order.
class PartnerIndex {
 public:
  // Rebuilds the index for the current choices: the images' intensities
  // are collected over `blocks` (1-based first and last image) in the
  // engine's parallel loop.
  void build(int32_t nslot, const std::vector<std::array<int32_t, 2>>& blocks,
             std::span<const ImageParameters> images, std::span<const AlternativeIndexings> alt,
             std::span<const AlternativeKeys> keys, std::span<const ObservationRecord> rec);

  std::span<const PartnerEntry> of(int32_t u) const {
    const auto b = static_cast<size_t>(start_[static_cast<size_t>(u - 1)]);
    const auto e = static_cast<size_t>(start_[static_cast<size_t>(u)]);
    return std::span(entry_).subspan(b, e - b);
  }

 private:
  std::vector<int32_t> start_;           // NSLOT + 1 positions into entry_
  std::vector<PartnerEntry> entry_;
  std::vector<ReflectionMean> means_;    // per image at its observation offset
  std::vector<int32_t> count_;           // per image: entries in means_
};

// The pairs of the image under test with one partner: their number and
// plain sums (x the image's intensity, y the partner's).
struct PartnerSums {
  int32_t n = 0;
  double sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
};

// Working storage of choice1 for one block of images, allocated once
// before the breeding cycles.
struct BreedingScratch {
  explicit BreedingScratch(size_t images) : sums(images), fill(images, -1) {}
  MeanCollector collector;
  std::vector<ReflectionMean> means;
  std::vector<PartnerSums> sums;  // per partner
  std::vector<int32_t> fill;      // per partner of several bins: where its next pair goes, else -1
  std::vector<CorrelationPair> pairs;
};

// NEWCHOICE, RHO, NPAIR and DECISION of image i (1-based) against the
// partners of `index`.
void choice1(int32_t i, std::span<const ImageParameters> images,
             std::span<const AlternativeIndexings> alt, std::span<const AlternativeKeys> keys,
             std::span<const ObservationRecord> rec, std::span<const int8_t> shell,
             const PartnerIndex& index, BreedingScratch& work, IndexingState& state);

}  // namespace zirp
