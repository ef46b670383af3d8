// Agreement of intensities and the choice of an image's indexing.
//
// An image's intensity of a unique reflection u is always
// sum(IOBS) / sum(Q) over the image's observations that carry number u
// (ReflectionMean). Two sets of such intensities are compared by their
// correlation, separately in bins of consecutive resolution shells, the
// bins combined with Fisher's z transformation (corfish): scales never
// enter. Only reflection numbers above 0 count anywhere.
//
// Routines:
//   corfish              binned correlation of pairs -> mean z, effective pairs
//   ccmin                smallest correlation significant at the 0.1 % level
//   choose_alternative   the best alternative by mean z, and whether it is
//                        significantly better than the next best
//   symm                 each image of a block against the reference
//   cortbl               one image under its chosen indexing against the
//                        (scaled) reference
// The comparison of an image with all other images (selective breeding)
// is in selective_breeding.hpp.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "scaling/indexing_state.hpp"
#include "scaling/observation_keys.hpp"
#include "scaling/observation_table.hpp"
#include "scaling/reference_data.hpp"

namespace zirp {

// One compared reflection: the other side's intensity x, the image's y,
// and the reflection's resolution shell (1..number of shells).
struct CorrelationPair {
  float x = 0.0f, y = 0.0f;
  int32_t shell = 0;
};

struct Correlation {
  float z = 0.0f;      // mean Fisher z
  int32_t pairs = 0;   // effective number of pairs
};

// Bins: n div `per_bin` of them (1..`max_bins`), each of consecutive whole
// shells until it holds more than v = n div bins pairs; a bin that would
// leave fewer than v pairs takes the rest, a bin of fewer than 4 pairs ends
// the binning unused. z = sum (m_b - 3) atanh(cc_b) / sum (m_b - 3), cc
// clamped to +-0.99999; effective pairs n - 3 bins. Both 0 without a bin.
Correlation corfish(std::span<const CorrelationPair> pairs, int32_t shells = kResolutionShells,
                    int32_t max_bins = 30, int32_t per_bin = 10);

// One bin's pair count and its sums of products about the bin's means.
struct BinMoments {
  int32_t m = 0;
  double sxx = 0.0, syy = 0.0, sxy = 0.0;
};

// The mean z of corfish when all pairs form one bin (m >= 4).
float single_bin_z(const BinMoments& b);

// t / sqrt(n - 2 + t^2), t the two-sided 0.1 % point of Student's t for
// min(n, 30) degrees of freedom; 1.001 for n <= 2.
float ccmin(int32_t n);

// The mean z of an alternative and its number of pairs (0, 0: not compared).
struct AlternativeScore {
  float z = 0.0f;
  int32_t n = 0;
};

struct AlternativeChoice {
  int32_t best = 0;  // 1-based; 0 when no alternative has more than 3 pairs
  float rho = 0.0f;  // tanh(z) of the best
  int32_t npair = 0;
  int8_t decision = 0;  // 1 decided, 2 not significantly better than the next best
};

// The alternative with the largest z among those with more than 3 pairs,
// searched upward from -6 (a later alternative wins a tie); ambiguous when
// (z1 - z2) / sqrt(1/(n1 - 3) + 1/(n2 - 3)) <= 1.28 for the next best.
AlternativeChoice choose_alternative(std::span<const AlternativeScore> scores);

// An image's intensity of one unique reflection.
struct ReflectionMean {
  int32_t u = 0;
  int32_t nobs = 0;    // observations behind it
  float mean = 0.0f;   // sum IOBS / sum Q
};

// Collects an image's intensities: ascending u, the sums of each u taken
// in observation order; only observations o with u = key(o) > 0 and
// take(o, u) count, and only reflections whose sum of Q is positive are
// kept. Holds its work space between calls.
class MeanCollector {
 public:
  template <class Key, class Take>
  void collect(int32_t first, int32_t count, std::span<const ObservationRecord> rec, Key&& key,
               Take&& take, std::vector<ReflectionMean>& out) {
    work_.clear();
    for (int32_t o = first; o < first + count; ++o) {
      const int32_t u = key(o);
      if (u > 0 && take(o, u))
        work_.push_back(static_cast<uint64_t>(u) << 32 | static_cast<uint32_t>(o - first));
    }
    std::sort(work_.begin(), work_.end());
    out.clear();
    for (size_t i = 0; i < work_.size();) {
      const auto u = static_cast<int32_t>(work_[i] >> 32);
      float si = 0.0f, sq = 0.0f;
      int32_t n = 0;
      for (; i < work_.size() && static_cast<int32_t>(work_[i] >> 32) == u; ++i, ++n) {
        const ObservationRecord& r = rec[static_cast<size_t>(first) + (work_[i] & 0xffffffffu)];
        si += r.IOBS;
        sq += r.Q;
      }
      if (sq > 0.0f) out.push_back({u, n, si / sq});
    }
  }

 private:
  std::vector<uint64_t> work_;
};

// symm for images first..last (1-based): CHOICE, RHO, NPAIR and DECISION
// from each alternative's agreement with the reference. An image without
// alternatives gets CHOICE 0; one with a single alternative DECISION 1.
// Without comparison (a reference of fewer than 4 reflections, an image of
// fewer than 4 observations, or no alternative with more than 3 pairs) an
// image keeps CHOICE 1, and DECISION stays open unless it has one
// alternative.
void symm(int32_t first, int32_t last, std::span<const ImageParameters> images,
          std::span<AlternativeIndexings> alt, std::span<const AlternativeKeys> keys,
          std::span<const ObservationRecord> rec, const ReferenceTable& ref,
          std::span<const int8_t> shell, IndexingState& state);

// One image under its chosen indexing (chosen-form entries, observations
// with Q > 0) against the reference.
Correlation cortbl(const ImageParameters& image, std::span<const int32_t> chosen,
                   std::span<const ObservationRecord> rec, const ReferenceTable& ref,
                   std::span<const int8_t> shell);

}  // namespace zirp
