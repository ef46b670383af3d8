// The sorted list of keys with merged data (see merged_key_list.hpp).
#include "scaling/merged_key_list.hpp"

#include "lib/sorting.hpp"

namespace zirp {

// Walks the key table slot by slot, keeps the keys that have a shell and at least one usable
// half-set, and fills two parallel vectors with the index words plus symmetry data and with the
// 1-based key position. The joint sort at the end brings equal indices together, which the run and
// pair scans in merging_statistics rely on.
MergedKeyList merged_key_list(const ReflectionKeyTable& keys, const SymmetryOperators& ops,
                              const HalfSetTable& table) {
  MergedKeyList list;
  for (size_t k = 0; k < static_cast<size_t>(keys.NSLOT); ++k) {
    if (keys.shell[k] < 1) continue;
    if (!table.half[k][0].usable() && !table.half[k][1].usable()) continue;
    const std::array<int32_t, 4> w = key_words(keys.flag, keys.key[k]);
    const Hkl h{w[0], w[1], w[2]};
    const int32_t eps = sysabs(ops, h);
    // A negative sysabs result is stored as 0, so the test eps >= 1 in merging_statistics keeps
    // such entries out of the shell mean.
    list.entry.push_back({static_cast<int16_t>(w[0]), static_cast<int16_t>(w[1]),
                          static_cast<int16_t>(w[2]), static_cast<int16_t>(w[3]),
                          static_cast<int16_t>(eps < 0 ? 0 : eps),
                          static_cast<int16_t>(hkltyp(ops, h))});
    list.position.push_back(static_cast<int32_t>(k) + 1);
  }
  qsorth(list.entry, list.position);
  return list;
}

}  // namespace zirp
