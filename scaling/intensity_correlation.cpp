// Intensity correlation and the choice of an image's indexing (see
// intensity_correlation.hpp).
#include "scaling/intensity_correlation.hpp"

#include <array>
#include <cmath>

namespace zirp {
namespace {

constexpr int32_t kMaxShells = kResolutionShells;
// Keeps atanh finite: a perfect correlation gives z of about 6.10 instead of infinity, which would
// swamp the weighted mean of the bins.
constexpr double kMaxCc = 0.99999;
constexpr float kSearchStart = -6.0f;
constexpr double kAmbiguity = 1.28;

// Two-sided 0.1 % points of Student's t for 1..30 degrees of freedom.
constexpr std::array<float, 30> kTP{636.6f, 31.6f,  12.92f, 8.61f,  6.869f, 5.959f, 5.408f, 5.041f,
                                    4.781f, 4.587f, 4.437f, 4.318f, 4.221f, 4.140f, 4.073f, 4.015f,
                                    3.965f, 3.922f, 3.883f, 3.850f, 3.819f, 3.792f, 3.767f, 3.745f,
                                    3.725f, 3.707f, 3.690f, 3.674f, 3.659f, 3.646f};

// sx and sy hold the sums during the first pass of bin_sums and the means afterwards.
struct BinSums : BinMoments {
  double sx = 0.0, sy = 0.0;
};

// atanh of the clamped correlation of one bin.
double fisher_z(const BinMoments& b) {
  // When one side's intensities are all equal its sum of squares is 0; the correlation then counts
  // as 0, so no 0/0 reaches atanh.
  const double root = std::sqrt(b.sxx * b.syy);
  double cc = root > 0.0 ? b.sxy / root : 0.0;
  cc = std::clamp(cc, -kMaxCc, kMaxCc);
  return std::atanh(cc);
}

// Shell numbers index the count array of form_bins, so one outside 1..shells must be rejected
// before use.
bool valid_shell(const CorrelationPair& p, int32_t shells) { return p.shell >= 1 && p.shell <= shells; }

// Sums of the bin's pairs (those `in` it), the means first.
template <class In>
BinSums bin_sums(std::span<const CorrelationPair> pairs, In&& in) {
  // The pairs are walked twice, so the predicate must give the same answer for a pair both times.
  BinSums s;
  for (const CorrelationPair& p : pairs) {
    if (!in(p)) continue;
    s.sx += p.x;
    s.sy += p.y;
    ++s.m;
  }
  s.sx /= s.m;
  s.sy /= s.m;
  for (const CorrelationPair& p : pairs) {
    if (!in(p)) continue;
    const double dx = p.x - s.sx, dy = p.y - s.sy;
    s.sxx += dx * dx;
    s.syy += dy * dy;
    s.sxy += dx * dy;
  }
  return s;
}

// The first shell of each bin (0-based bins, first[bins] past the last):
// bins of whole consecutive shells, each closed once it holds more than v
// pairs or taking the rest when less than v would remain.
int32_t form_bins(std::span<const CorrelationPair> pairs, int32_t shells, int32_t max_bins, int32_t v,
                  std::array<int32_t, kMaxShells + 2>& first) {
  const auto n = static_cast<int32_t>(pairs.size());
  std::array<int32_t, kMaxShells + 1> count{};
  for (const CorrelationPair& p : pairs)
    if (valid_shell(p, shells)) ++count[static_cast<size_t>(p.shell)];
  int32_t bins = 0, assigned = 0, s = 1;
  while (bins < max_bins && assigned < n && s <= shells) {
    // Worked example: 40 pairs spread 8, 8, 8, 8, 8 over five shells with v = 10. The first bin
    // closes after shell 2 with 16 pairs, as 8 does not exceed 10. The second reaches 16 after
    // shell 4, but only 8 would remain, so it takes shell 5 too and ends with 24.
    const int32_t s0 = s;
    int32_t c = 0;
    while (s <= shells) {
      // s moves past the shell just added, so when the loop ends it is the first shell of the next
      // bin.
      c += count[static_cast<size_t>(s++)];
      if (c > v) break;
    }
    if (n - assigned - c < v) {
      c = n - assigned;
      s = shells + 1;
    }
    // The weight m - 3 used by corfish is at least 1 only from 4 pairs on.
    if (c < 4) break;
    first[static_cast<size_t>(bins)] = s0;
    // One entry serves as the end of this bin and the start of the next, hence the array's room
    // for one more than the largest bin count.
    first[static_cast<size_t>(bins) + 1] = s;
    assigned += c;
    ++bins;
  }
  return bins;
}

}  // namespace

Correlation corfish(std::span<const CorrelationPair> pairs, int32_t shells, int32_t max_bins,
                    int32_t per_bin) {
  shells = std::clamp(shells, 1, kMaxShells);
  const auto n = static_cast<int32_t>(pairs.size());
  // With 75 pairs and 10 per bin this gives 7 bins and v = 75 / 7 = 10. The inner max prevents a
  // division by zero, and fewer than 2 * per_bin pairs lead to a single bin.
  const int32_t nb = std::clamp(n / std::max(per_bin, 1), 1, std::clamp(max_bins, 1, kMaxShells));
  if (nb == 1) {
    // One bin never exceeds v = n: it holds every shell.
    if (n < 4) return {};
    return {single_bin_z(bin_sums(pairs, [&](const CorrelationPair& p) { return valid_shell(p, shells); })),
            n - 3};
  }
  std::array<int32_t, kMaxShells + 2> first{};
  const int32_t bins = form_bins(pairs, shells, std::clamp(max_bins, 1, kMaxShells), n / nb, first);
  // Without a bin wsum would be 0 and the mean z undefined.
  if (bins == 0) return {};
  double zsum = 0.0, wsum = 0.0;
  for (int32_t k = 0; k < bins; ++k) {
    const int32_t lo = first[static_cast<size_t>(k)], hi = first[static_cast<size_t>(k) + 1];
    const BinSums s = bin_sums(pairs, [&](const CorrelationPair& p) { return p.shell >= lo && p.shell < hi; });
    // Fisher's z has a variance of about 1 / (m - 3), so each bin is weighted by the inverse of
    // its variance.
    zsum += (s.m - 3) * fisher_z(s);
    wsum += s.m - 3;
  }
  // Each bin costs 3 pairs: 40 pairs in 2 bins count as 34.
  return {static_cast<float>(zsum / wsum), n - 3 * bins};
}

float single_bin_z(const BinMoments& b) {
  const double w = b.m - 3;
  // Multiplying and dividing by w repeats corfish's weighted mean for one bin, so both round to
  // the same float. It needs m other than 3.
  return static_cast<float>(w * fisher_z(b) / w);
}

float ccmin(int32_t n) {
  // No correlation reaches 1.001, so with so few pairs none can pass as significant.
  if (n <= 2) return 1.001f;
  const float t = kTP[static_cast<size_t>(std::min(n, 30) - 1)];
  // sin(atan(x)) equals x / sqrt(1 + x^2), which turns t / sqrt(n - 2) into the header's formula.
  // For n = 10, t is 4.587 and the result about 0.851.
  return std::sin(std::atan(t / std::sqrt(static_cast<float>(n - 2))));
}

AlternativeChoice choose_alternative(std::span<const AlternativeScore> scores) {
  // skip is a 1-based alternative to leave out; 0 leaves out none.
  auto search = [&](int32_t skip) {
    int32_t found = 0;
    float bound = kSearchStart;
    for (size_t a = 0; a < scores.size(); ++a) {
      if (static_cast<int32_t>(a) + 1 == skip) continue;
      // Requiring more than 3 pairs also keeps n - 3 positive for the divisions in the
      // significance test below.
      if (scores[a].z >= bound && scores[a].n > 3) {
        found = static_cast<int32_t>(a) + 1;
        bound = scores[a].z;
      }
    }
    return found;
  };
  AlternativeChoice c;
  c.best = search(0);
  if (c.best == 0) return c;
  const AlternativeScore& b = scores[static_cast<size_t>(c.best - 1)];
  c.rho = std::tanh(b.z);
  c.npair = b.n;
  // Stands when no other alternative has enough pairs to compete.
  c.decision = 1;
  const int32_t second = search(c.best);
  if (second > 0) {
    const AlternativeScore& s = scores[static_cast<size_t>(second - 1)];
    // With 28 pairs each the divisor is sqrt(2 / 25) = 0.283: z values of 1.0 and 0.5 give 1.77,
    // decided, while 1.0 and 0.7 give 1.06, ambiguous.
    const double t = (static_cast<double>(b.z) - s.z) / std::sqrt(1.0 / (b.n - 3) + 1.0 / (s.n - 3));
    if (t <= kAmbiguity) c.decision = 2;
  }
  return c;
}

namespace {

// The pairs of an image's intensities with the reference.
void reference_pairs(std::span<const ReflectionMean> means, const ReferenceTable& ref,
                     std::span<const int8_t> shell, std::vector<CorrelationPair>& out) {
  out.clear();
  for (const ReflectionMean& m : means) {
    // The collector passes on only u above 0, so the index cannot go negative; the reference and
    // shell tables must reach the largest u.
    const auto k = static_cast<size_t>(m.u - 1);
    out.push_back({ref.intensity[k], m.mean, shell[k]});
  }
}

int32_t observations_of(std::span<const ReflectionMean> means) {
  int32_t n = 0;
  for (const ReflectionMean& m : means) n += m.nobs;
  return n;
}

Correlation against_reference(std::span<const ReflectionMean> means, const ReferenceTable& ref,
                              std::span<const int8_t> shell, std::vector<CorrelationPair>& pairs) {
  // Counts observations, not reflections: 6 observations of 3 reflections pass here, and corfish
  // then returns zeros for its 3 pairs.
  if (observations_of(means) <= 3) return {};
  reference_pairs(means, ref, shell, pairs);
  return corfish(pairs);
}

}  // namespace

void symm(int32_t first, int32_t last, std::span<const ImageParameters> images,
          std::span<AlternativeIndexings> alt, std::span<const AlternativeKeys> keys,
          std::span<const ObservationRecord> rec, const ReferenceTable& ref,
          std::span<const int8_t> shell, IndexingState& state) {
  MeanCollector collector;
  std::vector<ReflectionMean> means;
  std::vector<CorrelationPair> pairs;
  for (int32_t i = first; i <= last; ++i) {
    const auto at = static_cast<size_t>(i - 1);
    AlternativeIndexings& a = alt[at];
    const ImageParameters& im = images[at];
    // Reset first, so that an image leaving the loop early keeps no values from a previous call.
    state.RHO[at] = 0.0f;
    state.NPAIR[at] = 0;
    if (a.NALT < 1) {
      state.DECISION[at] = 0;
      a.CHOICE = 0;
      continue;
    }
    state.DECISION[at] = a.NALT == 1 ? 1 : 0;
    a.CHOICE = 1;
    if (ref.NREF < 4 || im.obs_count < 4) continue;
    std::array<AlternativeScore, kMaxAlternatives> score{};
    // Limits the loop to the size of score and of the key columns.
    const int32_t nalt = std::min(a.NALT, kMaxAlternatives);
    for (int32_t j = 0; j < nalt; ++j) {
      // Alternative j regroups the same observations under its own reflection numbers, so the
      // means must be collected anew for each j. Reflections without a positive reference sigma
      // are left out.
      collector.collect(
          im.obs_offset, im.obs_count, rec,
          [&](int32_t o) { return keys[static_cast<size_t>(o)][static_cast<size_t>(j)]; },
          [&](int32_t, int32_t u) { return ref.sigma[static_cast<size_t>(u - 1)] > 0.0f; }, means);
      const Correlation c = against_reference(means, ref, shell, pairs);
      score[static_cast<size_t>(j)] = {c.z, c.pairs};
    }
    const AlternativeChoice c = choose_alternative(std::span(score).first(static_cast<size_t>(nalt)));
    // An image that nothing could be compared with keeps its first alternative.
    if (c.best == 0) continue;
    // best is 1-based, as CHOICE is, so it is stored unchanged.
    a.CHOICE = c.best;
    state.RHO[at] = c.rho;
    state.NPAIR[at] = c.npair;
    state.DECISION[at] = c.decision;
  }
}

// Unlike symm, which reads one key per alternative, this takes a single reflection number per
// observation, indexed by the global observation number.
Correlation cortbl(const ImageParameters& image, std::span<const int32_t> chosen,
                   std::span<const ObservationRecord> rec, const ReferenceTable& ref,
                   std::span<const int8_t> shell) {
  MeanCollector collector;
  std::vector<ReflectionMean> means;
  std::vector<CorrelationPair> pairs;
  collector.collect(
      image.obs_offset, image.obs_count, rec, [&](int32_t o) { return chosen[static_cast<size_t>(o)]; },
      [&](int32_t o, int32_t u) {
        // The collector checks only the sum of Q, so without this test an observation with Q of 0
        // or less would still add its IOBS to the mean.
        return rec[static_cast<size_t>(o)].Q > 0.0f && ref.sigma[static_cast<size_t>(u - 1)] > 0.0f;
      },
      means);
  return against_reference(means, ref, shell, pairs);
}

}  // namespace zirp
