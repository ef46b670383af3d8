// choice1 and its partner index (see selective_breeding.hpp).
#include "scaling/selective_breeding.hpp"

#include "scaling/parallel_loop.hpp"

namespace zirp {
namespace {

// Partners sharing fewer reflections cannot reach more than 3 effective
// pairs: one bin of n pairs gives n - 3.
constexpr int32_t kMinShared = 7;
// Below this many pairs corfish forms one bin of all of them.
constexpr int32_t kOneBin = 20;

// A bin's sums about its means from the plain sums; a spread that is lost
// in rounding counts as none.
BinMoments centred(const PartnerSums& p) {
  const double n = p.n;
  BinMoments b;
  b.m = p.n;
  b.sxx = p.sxx - p.sx * p.sx / n;
  b.syy = p.syy - p.sy * p.sy / n;
  b.sxy = p.sxy - p.sx * p.sy / n;
  if (!(b.sxx > 1e-12 * p.sxx)) b.sxx = 0.0;
  if (!(b.syy > 1e-12 * p.syy)) b.syy = 0.0;
  return b;
}

}  // namespace

void PartnerIndex::build(int32_t nslot, const std::vector<std::array<int32_t, 2>>& blocks,
                         std::span<const ImageParameters> images,
                         std::span<const AlternativeIndexings> alt,
                         std::span<const AlternativeKeys> keys, std::span<const ObservationRecord> rec) {
  const size_t nimg = images.size();
  means_.resize(keys.size());
  count_.assign(nimg, 0);
  const auto nblock = static_cast<int32_t>(blocks.size());
  ZIRP_PARALLEL_FOR_STATIC
  for (int32_t b = 0; b < nblock; ++b) {
    MeanCollector collector;
    std::vector<ReflectionMean> list;
    for (int32_t i = blocks[static_cast<size_t>(b)][0]; i <= blocks[static_cast<size_t>(b)][1]; ++i) {
      const auto at = static_cast<size_t>(i - 1);
      const AlternativeIndexings& a = alt[at];
      if (a.NALT <= 0 || a.CHOICE <= 0) continue;
      const ImageParameters& im = images[at];
      const auto column = static_cast<size_t>(a.CHOICE - 1);
      collector.collect(
          im.obs_offset, im.obs_count, rec,
          [&](int32_t o) { return keys[static_cast<size_t>(o)][column]; }, [](int32_t, int32_t) { return true; },
          list);
      std::copy(list.begin(), list.end(), means_.begin() + im.obs_offset);
      count_[at] = static_cast<int32_t>(list.size());
    }
  }

  start_.assign(static_cast<size_t>(nslot) + 1, 0);
  for (size_t i = 0; i < nimg; ++i)
    for (int32_t k = 0; k < count_[i]; ++k)
      ++start_[static_cast<size_t>(means_[static_cast<size_t>(images[i].obs_offset + k)].u)];
  for (size_t u = 1; u < start_.size(); ++u) start_[u] += start_[u - 1];
  entry_.resize(static_cast<size_t>(start_.back()));
  // Filled in image order; start_[u - 1] ends up as the first entry of u.
  for (size_t i = 0; i < nimg; ++i)
    for (int32_t k = 0; k < count_[i]; ++k) {
      const ReflectionMean& m = means_[static_cast<size_t>(images[i].obs_offset + k)];
      entry_[static_cast<size_t>(start_[static_cast<size_t>(m.u - 1)]++)] = {static_cast<int32_t>(i), m.mean};
    }
  for (size_t u = start_.size() - 1; u > 0; --u) start_[u] = start_[u - 1];
  start_[0] = 0;
}

namespace {

// Adds the pairs of the image's reflections (ascending) with every partner
// to the partner's sums; each reflection's partner entries are read once,
// in order.
void sum_pairs(std::span<const ReflectionMean> means, const PartnerIndex& index, std::span<PartnerSums> sums) {
  for (const ReflectionMean& m : means) {
    const double x = m.mean, xx = x * x;
    for (const PartnerEntry& e : index.of(m.u)) {
      PartnerSums& p = sums[static_cast<size_t>(e.image)];
      const double y = e.mean;
      ++p.n;
      p.sx += x;
      p.sy += y;
      p.sxx += xx;
      p.syy += y * y;
      p.sxy += x * y;
    }
  }
}

}  // namespace

void choice1(int32_t i, std::span<const ImageParameters> images,
             std::span<const AlternativeIndexings> alt, std::span<const AlternativeKeys> keys,
             std::span<const ObservationRecord> rec, std::span<const int8_t> shell,
             const PartnerIndex& index, BreedingScratch& w, IndexingState& state) {
  const auto at = static_cast<size_t>(i - 1);
  const AlternativeIndexings& a = alt[at];
  state.NEWCHOICE[at] = a.CHOICE;
  state.RHO[at] = 0.0f;
  state.NPAIR[at] = 0;
  state.DECISION[at] = 0;
  if (a.NALT < 1) return;
  const ImageParameters& im = images[at];
  const auto nimg = static_cast<int32_t>(images.size());
  const int32_t nalt = std::min(a.NALT, kMaxAlternatives);
  std::array<AlternativeScore, kMaxAlternatives> score{};

  for (int32_t j = 0; j < nalt; ++j) {
    w.collector.collect(
        im.obs_offset, im.obs_count, rec,
        [&](int32_t o) { return keys[static_cast<size_t>(o)][static_cast<size_t>(j)]; },
        [](int32_t, int32_t) { return true; }, w.means);
    if (w.means.size() < 4) continue;
    sum_pairs(w.means, index, w.sums);
    w.sums[at] = {};

    // Partners of several bins need their pairs by shell: a second pass
    // gathers them, for those partners only, in reflection order.
    int32_t total = 0;
    for (int32_t p = 0; p < nimg; ++p) {
      const int32_t shared = w.sums[static_cast<size_t>(p)].n;
      w.fill[static_cast<size_t>(p)] = shared >= kOneBin ? total : -1;
      if (shared >= kOneBin) total += shared;
    }
    if (total > 0) {
      if (w.pairs.size() < static_cast<size_t>(total)) w.pairs.resize(static_cast<size_t>(total));
      for (const ReflectionMean& m : w.means) {
        const int8_t sh = shell[static_cast<size_t>(m.u - 1)];
        for (const PartnerEntry& e : index.of(m.u)) {
          int32_t& f = w.fill[static_cast<size_t>(e.image)];
          if (f >= 0) w.pairs[static_cast<size_t>(f++)] = {m.mean, e.mean, sh};
        }
      }
    }

    // The partners in image order.
    double s = 0.0;
    int32_t n = 0;
    for (int32_t p = 0; p < nimg; ++p) {
      PartnerSums& ps = w.sums[static_cast<size_t>(p)];
      if (ps.n == 0) continue;
      const PartnerSums sums = ps;
      ps = {};
      if (sums.n < kMinShared) continue;
      Correlation c;
      if (sums.n < kOneBin) {
        c = {single_bin_z(centred(sums)), sums.n - 3};
      } else {
        const auto end = static_cast<size_t>(w.fill[static_cast<size_t>(p)]);
        c = corfish(std::span(w.pairs).subspan(end - static_cast<size_t>(sums.n), static_cast<size_t>(sums.n)));
      }
      if (c.pairs > 3) {
        s += static_cast<double>(c.pairs) * c.z;
        n += c.pairs;
      }
    }
    if (n > 3) score[static_cast<size_t>(j)] = {static_cast<float>(s / n), n};
  }

  const AlternativeChoice c = choose_alternative(std::span(score).first(static_cast<size_t>(nalt)));
  if (c.best == 0) return;
  state.NEWCHOICE[at] = c.best;
  state.RHO[at] = c.rho;
  state.NPAIR[at] = c.npair;
  state.DECISION[at] = c.decision;
}

}  // namespace zirp
