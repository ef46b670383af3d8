// Observation keys and re-indexing (see observation_keys.hpp).
#include "scaling/observation_keys.hpp"

#include <cstdlib>

#include "scaling/alternative_indexings.hpp"
#include "scaling/engine_messages.hpp"

namespace zirp {
namespace {

// Turns the indices of observations into unique-reflection numbers in two stages. hklhash leaves
// the indices alone and fills one number per alternative indexing, with mark_recurring negating
// those that cannot tell the alternatives apart. Once an image has a CHOICE, setidx rewrites its
// basis and indices with the chosen matrix and stores the final number. hklhash must come first,
// because it expects the indices as they were before setidx replaced them.
Hkl indices_of(const ObservedIndices& o) { return {o[0], o[1], o[2]}; }

// Makes every entry non-positive when the reflection under alternative 1
// recurs under another alternative.
void mark_recurring(AlternativeKeys& e, int32_t nalt) {
  if (e[0] <= 0) return;
  int32_t same = 0;
  for (int32_t a = 0; a < nalt; ++a) same += e[static_cast<size_t>(a)] == e[0] ? 1 : 0;
  if (same < 2) return;
  for (int32_t a = 0; a < nalt; ++a) e[static_cast<size_t>(a)] = -std::abs(e[static_cast<size_t>(a)]);
}

[[noreturn]] void setidx_violation() { engine_stop({" !!! ERROR !!! ASSERT VIOLATION IN \"SETIDX\""}); }

}  // namespace

std::optional<Hkl> reindex(const ReindexMatrix& m, int32_t d, const Hkl& h) {
  Hkl out{};
  for (size_t r = 0; r < 3; ++r) {
    // The row (1, 1, 0) with divisor 2 maps 3,1,0 to 4 / 2 = 2 but rejects 2,1,0, whose sum is 3.
    // The additive term is in whole indices and is added after the division.
    const int32_t sum = m[4 * r] * h[0] + m[4 * r + 1] * h[1] + m[4 * r + 2] * h[2];
    if (sum % d != 0) return std::nullopt;
    out[r] = sum / d + m[4 * r + 3];
  }
  return out;
}

void hklhash(const SymmetryOperators& ops, int32_t first, int32_t last,
             std::span<const ImageParameters> images, std::span<const AlternativeIndexings> alt,
             const ReflectionKeyTable& table, std::span<const ObservedIndices> hkl,
             std::span<const ObservationRecord> rec, std::span<AlternativeKeys> keys) {
  for (int32_t i = first; i <= last; ++i) {
    const ImageParameters& im = images[static_cast<size_t>(i - 1)];
    const AlternativeIndexings& a = alt[static_cast<size_t>(i - 1)];
    // Outlier images carry a negative NALT and fail here, so all their entries become 0.
    const bool usable = a.divisor > 0 && a.NALT > 0 && a.NALT <= kMaxAlternatives;
    for (int32_t o = im.obs_offset; o < im.obs_offset + im.obs_count; ++o) {
      const auto at = static_cast<size_t>(o);
      AlternativeKeys& e = keys[at];
      e.fill(0);
      if (!usable || !(rec[at].SIGMA > 0.0f) || !(rec[at].Q > 0.0f)) continue;
      const Hkl h = indices_of(hkl[at]);
      for (int32_t j = 0; j < a.NALT; ++j) {
        const std::optional<Hkl> r = reindex(a.matrix[static_cast<size_t>(j)], a.divisor, h);
        if (!r) continue;
        const Hklw u = usym(ops, *r);
        if (u[3] == 0) continue;
        e[static_cast<size_t>(j)] = key_number(table, key64(table.flag, u[0], u[1], u[2], 1));
      }
      mark_recurring(e, a.NALT);
    }
  }
}

void setidx(const SymmetryOperators& ops, const AlternativeIndexings& alt,
            const ReflectionKeyTable& table, ImageParameters& image, std::span<ObservedIndices> hkl,
            std::span<ObservationRecord> rec, std::span<int32_t> chosen) {
  if (alt.divisor <= 0 || alt.CHOICE <= 0 || alt.CHOICE > kMaxAlternatives) return;
  const ReindexMatrix& m = alt.matrix[static_cast<size_t>(alt.CHOICE - 1)];
  // The new basis is computed in full before DIFPARM is overwritten. Nothing records that the
  // choice was applied, so a second call for the same image would transform basis and indices
  // again.
  const BasisValues b = basreidx(image.DIFPARM, alt.divisor, m);
  for (size_t i = 0; i < b.size(); ++i) image.DIFPARM[static_cast<size_t>(DifparmLayout::basis) + i] = b[i];

  for (int32_t o = image.obs_offset; o < image.obs_offset + image.obs_count; ++o) {
    const auto at = static_cast<size_t>(o);
    const std::optional<Hkl> r = reindex(m, alt.divisor, indices_of(hkl[at]));
    if (!r) {
      chosen[at] = 0;
      rec[at].SIGMA = -1.0f;
      continue;
    }
    const Hklw u = usym(ops, *r);
    // The absolute value joins Friedel mates under fourth word 1 and leaves 0 for absent
    // reflections, which therefore get a key here although hklhash skips them.
    const ReflectionKey key = key64(table.flag, u[0], u[1], u[2], std::abs(u[3]));
    if (key <= 0) setidx_violation();
    const int32_t s = hash64(table.key, table.slot, key);
    if (s == 0) setidx_violation();
    for (size_t c = 0; c < 3; ++c) hkl[at][c] = static_cast<int16_t>((*r)[c]);
    chosen[at] = table.slot[static_cast<size_t>(s - 1)];
  }
}

}  // namespace zirp
