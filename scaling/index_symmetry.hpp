// Space-group operations on Miller indices, over the operator list ML of a
// space group (12 integers per operator: rotation row r, then translation
// t(r) in twelfths, for r = 1, 2, 3; see lib/symmetry.hpp).
//
// An operator acts on the index row vector: (H.R)_c = h R(1,c) + k R(2,c)
// + l R(3,c); its phase number for H is H.t = h t(1) + k t(2) + l t(3)
// twelfths of a turn. The unique representative of H is the largest triple,
// compared h first, then k, then l, among all H.R and -H.R. Pure routines;
// they keep no state and may run in any number of threads.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zirp {

using Hkl = std::array<int32_t, 3>;
// A representative triple and a fourth word (sign word or operator number).
using Hklw = std::array<int32_t, 4>;

// Operator list: `nop` operators in `ml` (12 * nop integers).
struct SymmetryOperators {
  int32_t nop = 0;
  std::span<const int32_t> ml;

  const int32_t* op(int32_t m) const { return ml.data() + 12 * (m - 1); }  // 1-based
};

// H.R of operator `op` (12 integers).
inline Hkl index_times(const int32_t* op, const Hkl& h) {
  return {h[0] * op[0] + h[1] * op[4] + h[2] * op[8], h[0] * op[1] + h[1] * op[5] + h[2] * op[9],
          h[0] * op[2] + h[1] * op[6] + h[2] * op[10]};
}
inline int32_t phase_number(const int32_t* op, const Hkl& h) {
  return h[0] * op[3] + h[1] * op[7] + h[2] * op[11];
}

// Representative and sign word: +1 or -1 for a present reflection (-1 when
// the representative is reached only through the Friedel sign change; +1
// for every centric reflection), 0 when H is systematically absent. No
// operators: (h, k, l, 1).
Hklw usym(const SymmetryOperators& s, const Hkl& h);

// Representative and the signed number of the operator that produced it
// (negative through the Friedel sign change); the highest-numbered operator
// with the larger sign wins among equal triples.
Hklw iasym(const SymmetryOperators& s, const Hkl& h);

// For each operator the 1-based number of its inverse in the list. A count
// outside 1..192 or an operator without an inverse ends the process.
std::vector<int32_t> mlinv(const SymmetryOperators& s);

// The measured triple that iasym reduced to `rep`, with the inverse table
// of mlinv. An operator number 0 or beyond the count ends the process.
Hkl resthkl(const SymmetryOperators& s, std::span<const int32_t> inverse, const Hklw& rep);

// Number of operators that map H onto itself, -1 when H is systematically
// absent; 0 without operators.
int32_t sysabs(const SymmetryOperators& s, const Hkl& h);

// -1 systematically absent, 0 acentric, otherwise the centric phase
// restriction in degrees (15..180).
int32_t hkltyp(const SymmetryOperators& s, const Hkl& h);

// The table of equivalent positions, one text per line; the operators are
// listed only for a positive count and a space group number 1..230.
std::vector<std::string> sympri(int32_t space_group, const SymmetryOperators& s);

}  // namespace zirp
