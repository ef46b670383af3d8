// Fixtures of the consistent-indexing tests: a small key table of a space
// group and cell, the number of a reflection found by a plain scan of the
// key array (not by the table search), and handmade images of a few
// observations.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "lib/hash_table.hpp"
#include "lib/symmetry.hpp"
#include "lib/unit_cell.hpp"
#include "scaling/observation_table.hpp"
#include "scaling/reflection_keys.hpp"
#include "scaling_data/hkl_dataset.hpp"

namespace zirp::test {

struct SmallTable {
  std::vector<int32_t> ml;
  Mat3 rbasis{};
  float s2min = 0.0f, s2max = 0.0f;
  ReflectionKeyTable t;

  SymmetryOperators ops() const { return {static_cast<int32_t>(ml.size() / 12), ml}; }
};

// The key table of `sg` and `cell` for d_min..d_max (Angstrom); `nslot`
// overrides the table size.
inline SmallTable small_table(int32_t sg, const Cell& cell, float d_min, float d_max, int32_t nslot = 0) {
  SmallTable f;
  f.ml.assign(12 * kMaxSymmetryOperators, 0);
  const SpaceGroupSymmetry sym = xsymy(1, cell, sg, f.ml);
  f.ml.resize(12 * static_cast<size_t>(sym.nop));
  f.rbasis = setmat(invcel(cell).rcell);
  f.s2min = 1.0f / (d_max * d_max);
  f.s2max = 1.0f / (d_min * d_min);
  f.t.NSLOT = nslot > 0 ? nslot : key_table_size(nuhkl(f.s2min, f.s2max, sym.abstyp, f.ops(), f.rbasis));
  f.t.flag = endorder();
  defkeys(f.s2min, f.s2max, sym.abstyp, f.ops(), f.rbasis, f.t);
  return f;
}

// The key position holding (h, k, l, w), by a scan; 0 when absent.
inline int32_t position_of(const ReflectionKeyTable& t, const std::array<int32_t, 4>& words) {
  for (size_t p = 0; p < t.key.size(); ++p)
    if (t.key[p] != 0 && key_words(t.flag, t.key[p]) == words) return static_cast<int32_t>(p) + 1;
  return 0;
}

// The number of the unique reflection of (h, k, l), Friedel mates together.
inline int32_t number_of(const SmallTable& f, const std::array<int32_t, 3>& h) {
  const std::array<int32_t, 3> r = representative(f.ml, h);
  return position_of(f.t, {r[0], r[1], r[2], 1});
}

inline ReindexMatrix reindex_matrix(const std::array<int32_t, 9>& rows) {
  return {rows[0], rows[1], rows[2], 0, rows[3], rows[4], rows[5], 0, rows[6], rows[7], rows[8], 0};
}

inline const ReindexMatrix kIdentity = reindex_matrix({1, 0, 0, 0, 1, 0, 0, 0, 1});
inline const ReindexMatrix kTwin = reindex_matrix({0, 1, 0, 1, 0, 0, 0, 0, -1});  // (k, h, -l)
inline const ReindexMatrix kFourfold = reindex_matrix({0, -1, 0, 1, 0, 0, 0, 0, 1});  // (-k, h, l)

// Images of handmade observations: image i holds the observations
// added while it is the last image.
struct HandmadeJob {
  std::vector<ImageParameters> images;
  std::vector<AlternativeIndexings> alt;
  std::vector<ObservedIndices> hkl;
  std::vector<ObservationRecord> rec;

  AlternativeIndexings& add_image(std::vector<ReindexMatrix> matrices, int32_t divisor = 1) {
    ImageParameters im;
    im.obs_offset = static_cast<int32_t>(rec.size());
    images.push_back(im);
    AlternativeIndexings a;
    a.NALT = static_cast<int32_t>(matrices.size());
    a.divisor = divisor;
    for (size_t j = 0; j < matrices.size() && j < a.matrix.size(); ++j) a.matrix[j] = matrices[j];
    a.CHOICE = 1;
    alt.push_back(a);
    return alt.back();
  }
  void add(const std::array<int32_t, 3>& h, float iobs = 100.0f, float sigma = 1.0f, float q = 1.0f) {
    hkl.push_back({static_cast<int16_t>(h[0]), static_cast<int16_t>(h[1]), static_cast<int16_t>(h[2]), 1});
    ObservationRecord r;
    r.IOBS = iobs;
    r.SIGMA = sigma;
    r.Q = q;
    rec.push_back(r);
    ++images.back().obs_count;
  }
};

}  // namespace zirp::test
