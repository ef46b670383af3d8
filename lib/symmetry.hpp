// Space-group symmetry: the crystal-system code ICS of a space group and
// cell, the centring type ABSTYP, the symmetry operators of the group (ML
// records) and the distinct proper rotations of its point group, all from the
// built-in operator table (space_group_table.hpp), and the test whether a
// reflection is absent because of the lattice centring.
//
// ICS: 0 invalid (unknown space-group number, or a cell more than 1 % away
// from the constraints of the group's crystal system), 1 triclinic,
// 2 monoclinic unique axis c, 3 monoclinic unique axis b, 4 orthorhombic,
// 5 tetragonal, 6 trigonal in rhombohedral axes, 7 hexagonal axes, 8 cubic.
// ABSTYP: 0 P (and rhombohedral axes), 1 C, 2 B, 3 A, 4 I, 5 R (obverse,
// hexagonal axes), 6 F.
//
// An ML record is twelve integers: rotation row 1, translation along x, row 2,
// translation along y, row 3, translation along z; translations in twelfths
// (0..11): x' = ML(1) x + ML(2) y + ML(3) z + ML(4)/12, and so on. A rotation
// record is the nine rotation integers row by row. Nothing keeps state.
#pragma once

#include <cstdint>
#include <span>

#include "lib/unit_cell.hpp"

namespace zirp {

// Space groups are numbered 1..kLastSpaceGroup; a number below 1 means
// that the space group is not known.
inline constexpr int32_t kLastSpaceGroup = 230;

inline constexpr int kMlLength = 12;
inline constexpr int kRotationLength = 9;
// Largest operator count of a group with its centring translations.
inline constexpr int kMaxSymmetryOperators = 192;
// Largest number of distinct proper rotations.
inline constexpr int kMaxProperRotations = 24;

// Crystal-system code of space group `isg` with `cell`, without the check of
// the cell against the constraints.
int32_t crysys(int32_t isg, const Cell& cell);

struct SpaceGroupSymmetry {
  int32_t ics = 0;
  int32_t abstyp = 0;
  int32_t nop = 0;
};

// mode 1: `records` receives the group's NOP operators as ML records
// (12 * NOP integers); mode 2: its NOP distinct proper rotations as rotation
// records (9 * NOP integers, in order of first appearance); any other mode
// only returns ICS, ABSTYP and the operator count. `records` is untouched
// when ICS is 0. A `records` span too small for the result is a broken
// invariant of the caller and ends the process.
SpaceGroupSymmetry xsymy(int32_t mode, const Cell& cell, int32_t isg, std::span<int32_t> records);

// 0 when (h, k, l) is allowed by centring `abstyp`, non-zero (possibly
// negative) when it is systematically absent; 0 for P and any unknown type.
int32_t genabs(int32_t abstyp, int32_t h, int32_t k, int32_t l);

}  // namespace zirp
