// Phases of the consistent indexing (see consistent_indexing.hpp).
#include "scaling/consistent_indexing.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "lib/edit_format.hpp"
#include "lib/text_fields.hpp"
#include "scaling/engine_messages.hpp"
#include "scaling/indexing_listing.hpp"
#include "scaling/intensity_correlation.hpp"
#include "scaling/parallel_loop.hpp"
#include "scaling/qolt_phases.hpp"
#include "scaling/selective_breeding.hpp"

namespace zirp {
namespace {

// Settles which alternative indexing each image of the job uses, then re-indexes its observations.
// reference_phase must run first, since it loads the reference and sets SELECT_BY_REFERENCE.
// consistent_indexing then keys the observations, takes over the reference's choices, lets the
// images vote among themselves in repeated cycles, and applies the outcome. The steps communicate
// through job.alt (NALT, CHOICE, matrices), job.indexing and job.okeys. reference_after_scaling
// runs later, on the chosen keys, and either scales the reference and measures agreement with it
// or empties it.
constexpr int32_t kMaxCycles = 10;

void write_both(ScalingJob& job, const Lines& lines) {
  for (const std::string& l : lines) job.listing.line(l);
  for (const std::string& l : lines) out_line(l);
}

void write_listing(ScalingJob& job, const Lines& lines) {
  for (const std::string& l : lines) job.listing.line(l);
}

bool reference_wanted(const ScalingJob& job) {
  // A substring search for upper-case TRUE, so surrounding blanks do not matter.
  return job.par.USE_REFERENCE_IN_POSTREFINEMENT.find("TRUE") != std::string::npos;
}

// Loops A and B: every observation's keys, then each image against the
// reference. A block's comparison needs only the block's own keys, so one
// pass over the blocks does both, in that order.
void key_and_compare(ScalingJob& job) {
  const SymmetryOperators ops = job.crystal.operators();
  const auto nblock = static_cast<int32_t>(job.BLOCKS.size());
  ObservationTable& obs = job.obs;
  std::vector<AlternativeKeys>& keys = job.okeys.alternative;
  ZIRP_PARALLEL_FOR_STATIC
  for (int32_t b = 0; b < nblock; ++b) {
    const auto& blk = job.BLOCKS[static_cast<size_t>(b)];
    // hklhash must come first, because symm reads the keys it has just written for the same
    // images.
    hklhash(ops, blk[0], blk[1], job.images, job.alt, job.keys, obs.indices, obs.records, keys);
    symm(blk[0], blk[1], job.images, job.alt, keys, obs.records, job.reference, job.keys.shell, job.indexing);
  }
}

// Brings each image's chosen alternative to the first place, keeps only it
// when the reference selects, excludes what cannot be used, and counts.
ReferenceChoiceCounts apply_reference_choice(ScalingJob& job) {
  const bool select = job.indexing.SELECT_BY_REFERENCE;
  ReferenceChoiceCounts c;
  c.images = job.par.NIMGTOT;
  int64_t sum = 0;
  for (size_t i = 0; i < job.alt.size(); ++i) {
    AlternativeIndexings& a = job.alt[i];
    // CHOICE counts from 1. For CHOICE 3, k is 2 and places 0 and 2 are exchanged, both in the
    // matrices and in the keys of each observation of the image; exchanging only one of them would
    // pair keys with the wrong matrix.
    if (a.CHOICE > 1) {
      const auto k = static_cast<size_t>(a.CHOICE - 1);
      std::swap(a.matrix[0], a.matrix[k]);
      const ImageParameters& im = job.images[i];
      for (int32_t o = im.obs_offset; o < im.obs_offset + im.obs_count; ++o) {
        AlternativeKeys& e = job.okeys.alternative[static_cast<size_t>(o)];
        std::swap(e[0], e[k]);
      }
      a.CHOICE = 1;
    }
    int32_t n = a.NALT;
    // DECISION 1 marks an image that the reference has settled. A selecting reference cuts it to
    // one alternative and drops the undecided images; otherwise NALT stays as it is and the
    // breeding cycles may still change the choice.
    if (job.indexing.DECISION[i] == 1) {
      ++c.unique;
      if (select) a.NALT = n = 1;
    } else if (select) {
      a.NALT = n = 0;
    }
    // Images rejected earlier with a negative NALT end here too, as their CHOICE exceeds n, and
    // from now on carry NALT 0 like the other excluded images.
    if (a.CHOICE > n || a.CHOICE == 0) {
      a.CHOICE = 0;
      a.NALT = 0;
      ++c.excluded;
    } else if (n > 1) {
      ++c.multiple;
      sum += n;
    }
  }
  if (c.multiple > 0)
    c.settings = static_cast<int32_t>(static_cast<double>(sum) / c.multiple + 0.5);
  return c;
}

// The breeding cycles; returns nothing, leaves CHOICE of the decided
// images and the last cycle's NEWCHOICE, RHO, NPAIR and DECISION.
void selective_breeding(ScalingJob& job) {
  write_both(job, breeding_heading(job.par.NIMGTOT));
  const auto nblock = static_cast<int32_t>(job.BLOCKS.size());
  // One scratch area per block, so that blocks running in parallel share no work space.
  std::vector<BreedingScratch> scratch;
  scratch.reserve(static_cast<size_t>(nblock));
  for (int32_t b = 0; b < nblock; ++b) scratch.emplace_back(job.images.size());
  PartnerIndex index;
  const std::span<const AlternativeKeys> keys = job.okeys.alternative;
  IndexingState& st = job.indexing;
  for (int32_t cycle = 1; cycle <= kMaxCycles; ++cycle) {
    // Built anew in each cycle, because it depends on job.alt, whose CHOICE values the previous
    // cycle may have changed.
    index.build(job.keys.NSLOT, job.BLOCKS, job.images, job.alt, keys, job.obs.records);
    ZIRP_PARALLEL_FOR_STATIC
    for (int32_t b = 0; b < nblock; ++b) {
      const auto& blk = job.BLOCKS[static_cast<size_t>(b)];
      for (int32_t i = blk[0]; i <= blk[1]; ++i)
        choice1(i, job.images, job.alt, keys, job.obs.records, job.keys.shell, index,
                scratch[static_cast<size_t>(b)], st);
    }
    int32_t changes = 0;
    // New choices are copied only after the parallel loop has ended. Within a cycle the images are
    // thus judged against the same set of choices, whatever the order of the threads.
    for (size_t i = 0; i < job.alt.size(); ++i) {
      if (st.DECISION[i] == 1 && st.NEWCHOICE[i] != job.alt[i].CHOICE) {
        job.alt[i].CHOICE = st.NEWCHOICE[i];
        ++changes;
      }
    }
    write_both(job, {cycle_line(cycle, changes, job.par.NIMGTOT)});
    // A cycle without changes would only repeat itself, so the loop ends before kMaxCycles.
    if (changes == 0) break;
  }
  // An image still ambiguous after the last cycle is excluded through CHOICE 0. One with a single
  // alternative keeps it, as there is nothing to confuse it with.
  for (size_t i = 0; i < job.alt.size(); ++i)
    if (job.alt[i].NALT > 1 && st.DECISION[i] == 2) job.alt[i].CHOICE = 0;
}

// Every image re-indexed for its CHOICE. Each image changes only its own
// basis and observations, so the blocks of images are done in parallel.
void apply_choices(ScalingJob& job) {
  // Released, not only emptied (assigning {} would keep the capacity).
  std::vector<AlternativeKeys>().swap(job.okeys.alternative);
  std::vector<int8_t>().swap(job.indexing.DECISION);
  std::vector<int32_t>().swap(job.indexing.NEWCHOICE);
  // 0 means that an observation has no usable number; those of images without a choice must not
  // count later.
  job.okeys.chosen.assign(static_cast<size_t>(job.obs.count), 0);
  const SymmetryOperators ops = job.crystal.operators();
  const auto nblock = static_cast<int32_t>(job.BLOCKS.size());
  ZIRP_PARALLEL_FOR_STATIC
  for (int32_t b = 0; b < nblock; ++b) {
    const auto& blk = job.BLOCKS[static_cast<size_t>(b)];
    for (int32_t i = blk[0]; i <= blk[1]; ++i) {
      const auto at = static_cast<size_t>(i - 1);
      setidx(ops, job.alt[at], job.keys, job.images[at], job.obs.indices, job.obs.records, job.okeys.chosen);
    }
  }
  int32_t consistent = 0;
  for (const AlternativeIndexings& a : job.alt) consistent += a.CHOICE > 0 ? 1 : 0;
  write_both(job, {"", fmt::format("(' NUMBER OF CONSISTENTLY INDEXED IMAGES',I8)", consistent)});
}

// A reference that was named must give reflections: one that cannot be
// read, or holds none the data can use, stops the job.
void check_reference(ScalingJob& job) {
  const std::string name(first_word(job.par.REFERENCE_DATA_SET));
  const ReferenceTable& ref = job.reference;
  // An empty name means that no reference was asked for, which is no error.
  if (name.empty() || ref.NREF > 0) return;
  // A negative NREF or a file without records counts as unreadable; records without a usable
  // reflection lead to the second message.
  if (ref.NREF < 0 || ref.records == 0)
    engine_error(job.listing, "CANNOT READ REFERENCE_DATA_SET= " + name + results_not_changed(job));
  engine_error(job.listing, "NO REFLECTION OF REFERENCE_DATA_SET= " + name +
                                " IN THE DATA'S RESOLUTION RANGE" + results_not_changed(job));
}

}  // namespace

// Needs the key table and the resolution limits of the data, so the data set must be assembled
// before. The table is checked before NREF is used for the decision.
void reference_phase(ScalingJob& job) {
  const DataCrystal& cr = job.crystal;
  job.reference = read_reference(job.LUN[2], job.par.REFERENCE_DATA_SET, cr.operators(), cr.rbasis,
                                 cr.S2MIN, cr.S2MAX, job.keys);
  check_reference(job);
  const int32_t nref = job.reference.NREF;
  const bool wanted = reference_wanted(job);
  job.indexing.SELECT_BY_REFERENCE =
      wanted && 2 * static_cast<int64_t>(nref) > static_cast<int64_t>(cr.unique.NUNIQUE);
  write_both(job, reference_decision(nref, cr.unique.NUNIQUE, job.indexing.SELECT_BY_REFERENCE, wanted));
}

void consistent_indexing(ScalingJob& job) {
  const auto nimg = static_cast<size_t>(job.par.NIMGTOT);
  IndexingState& st = job.indexing;
  // Sized before the parallel loops, in which each image writes to its own element.
  st.RHO.assign(nimg, 0.0f);
  st.NPAIR.assign(nimg, 0);
  st.NEWCHOICE.assign(nimg, 0);
  st.DECISION.assign(nimg, 0);
  job.okeys.alternative.assign(static_cast<size_t>(job.obs.count), AlternativeKeys{});

  key_and_compare(job);
  const ReferenceChoiceCounts counts = apply_reference_choice(job);
  write_both(job, reference_choice_counts(counts, job.reference.NREF, st.SELECT_BY_REFERENCE));
  if (job.par.VERBOSE == 2 && st.SELECT_BY_REFERENCE)
    write_listing(job, reference_selection_table(job.par.REFERENCE_DATA_SET, job.images, job.alt, st));

  selective_breeding(job);
  // Must precede apply_choices, which frees DECISION and NEWCHOICE.
  if (job.par.VERBOSE == 1) write_listing(job, breeding_table(job.images, job.alt, st));
  apply_choices(job);
}

void reference_after_scaling(ScalingJob& job) {
  IndexingState& st = job.indexing;
  ReferenceTable& ref = job.reference;
  const ObservationTable& obs = job.obs;
  std::string compared;
  if (st.SELECT_BY_REFERENCE) {
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = 0; i < job.images.size(); ++i) {
      if (job.alt[i].CHOICE <= 0) continue;
      const ImageParameters& im = job.images[i];
      for (int32_t o = im.obs_offset; o < im.obs_offset + im.obs_count; ++o) {
        const int32_t k = job.okeys.chosen[static_cast<size_t>(o)];
        const ObservationRecord& r = obs.records[static_cast<size_t>(o)];
        // Only positive intensities with valid errors enter the sums, on the side of the images
        // here and on that of the reference below.
        if (k <= 0 || !(r.Q > 0.0f) || !(r.IOBS > 0.0f) || !(r.SIGMA > 0.0f)) continue;
        // Numbers count from 1, the reference arrays from 0.
        const auto at = static_cast<size_t>(k - 1);
        if (!(ref.intensity[at] > 0.0f) || !(ref.sigma[at] > 0.0f)) continue;
        s1 += r.IOBS;
        // Q takes the reference intensity to the scale of the single observation, so both sums are
        // on the same footing.
        s2 += static_cast<double>(ref.intensity[at]) * r.Q;
      }
    }
    // A ratio of sums, not a mean of ratios, so weak reflections have little influence: 5000 over
    // 2000 gives 2.5. Without a common reflection the reference stays unscaled.
    const double factor = s2 > 0.0 ? s1 / s2 : 1.0;
    write_listing(job, {"", rule_line(),
                        fmt::format("(' Scaling factor applied to external reference data set ',ES12.3)",
                                    factor)});
    for (float& v : ref.intensity) v = static_cast<float>(v * factor);
    for (size_t i = 0; i < job.images.size(); ++i) {
      // Clears what the breeding left, so excluded images report 0 and no stale value.
      st.RHO[i] = 0.0f;
      st.NPAIR[i] = 0;
      if (job.alt[i].CHOICE <= 0) continue;
      const Correlation c = cortbl(job.images[i], job.okeys.chosen, obs.records, ref, job.keys.shell);
      st.NPAIR[i] = c.pairs;
      // tanh brings z back to a coefficient between -1 and 1.
      st.RHO[i] = std::tanh(c.z);
    }
    compared = "           reference " + job.par.REFERENCE_DATA_SET;
  } else {
    // The arrays keep their length and hold zeros, so an index from the chosen keys stays within
    // them.
    std::fill(ref.intensity.begin(), ref.intensity.end(), 0.0f);
    std::fill(ref.sigma.begin(), ref.sigma.end(), 0.0f);
    ref.NREF = 0;
    compared = "           all other snapshot images";
  }
  if (job.par.VERBOSE >= 1) write_listing(job, consistency_table(compared, job.images, job.alt, st));
}

}  // namespace zirp
