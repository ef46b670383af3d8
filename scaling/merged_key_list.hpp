// The sorted list of the reflection keys with merged data (MergedKeyList):
// one entry per key position with a shell and a half-set of SIGMA > 0,
// holding the words H, K, L, SIGN of the key, EPS (the number of operators
// that map (H, K, L) onto itself, 0 when systematically absent) and
// CENTRIC (hkltyp: -1 absent, 0 acentric, else the phase restriction in
// degrees), sorted by (H, K, L, SIGN) with qsorth: a Friedel mate (SIGN
// -1) comes right before its reflection (SIGN +1).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "scaling/half_set_table.hpp"
#include "scaling/index_symmetry.hpp"
#include "scaling/reflection_keys.hpp"

namespace zirp {

struct MergedKeyList {
  std::vector<std::array<int16_t, 6>> entry;
  std::vector<int32_t> position;  // key position of each entry (1-based)

  size_t size() const { return entry.size(); }
  static constexpr int kH = 0, kK = 1, kL = 2, kSign = 3, kEps = 4, kCentric = 5;
  Hkl hkl(size_t i) const { return {entry[i][kH], entry[i][kK], entry[i][kL]}; }
};

MergedKeyList merged_key_list(const ReflectionKeyTable& keys, const SymmetryOperators& ops,
                              const HalfSetTable& table);

}  // namespace zirp
