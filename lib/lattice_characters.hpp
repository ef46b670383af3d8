// The 44 lattice characters of International Tables for Crystallography
// Vol. A (table of the reduced cells and their conventional cells) and the
// rating of a reduced cell against each of them (niggli).
//
// The table holds, per position 1..44, the lattice-character number LATCH0,
// the two-letter Bravais symbol BRAVT and the integer matrix TCB (row by row;
// row m gives the m-th conventional basis vector in terms of the reduced
// basis vectors). niggli searches short combinations of the reduced vectors
// for the triple that best meets each character's conditions on the metric
// A = a.a, B = b.b, C = c.c, D = b.c, E = a.c, F = a.b, and reports the
// transformation, the conventional cell (Angstrom, degrees) and a quality of
// fit, 0 (perfect) to 999 (no fit), in percent of 0.2 A0 (A0 the smallest
// squared length). Single precision; nothing keeps state.
#pragma once

#include <array>
#include <cstdint>

#include "lib/unit_cell.hpp"

namespace zirp {

inline constexpr int kLatticeCharacters = 44;

extern const std::array<int32_t, kLatticeCharacters> LATCH0;
extern const std::array<std::array<char, 2>, kLatticeCharacters> BRAVT;
extern const std::array<std::array<int32_t, 9>, kLatticeCharacters> TCB;

// Lattice points per conventional cell of centring type `abstyp` (IDET):
// P 1, C 2, B 2, A 2, I 2, R 3, F 4; an unknown type counts as P.
int32_t idet(int32_t abstyp);

// The result of niggli for one table position.
struct LatticeCharacterFit {
  int32_t latch = 0;              // lattice-character number
  std::array<char, 2> bravt{};    // Bravais symbol, e.g. "cF"
  std::array<int32_t, 12> tcb{};  // three rows of the transformation from
                                  // the input basis, each followed by a 0
  Cell cell{};                    // conventional cell, 0 when not found
  float quality = 999.0f;         // 0 .. 999
};
using LatticeCharacterFits = std::array<LatticeCharacterFit, kLatticeCharacters>;

// Rates the reduced basis `br` (ROWS a, b, c, Angstrom) against the 44
// lattice characters. Returns 0, or -1 when the basis is left-handed or
// degenerate (determinant below 0.1 Angstrom^3); then every position has its
// number and symbol, a zero transformation and cell and quality 999.
int32_t niggli(const Mat3& br, LatticeCharacterFits& fits);

}  // namespace zirp
