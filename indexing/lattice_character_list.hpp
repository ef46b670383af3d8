// The lattice characters that fit an image's lattice, as the refinement
// listing shows them. The reduced basis of the lattice (burger) is rated
// against the 44 lattice characters (niggli). A character is marked "*"
// when its conventional cell meets the ideal constraints of its crystal
// system (normcell) within MAX_CELL_AXIS_ERROR (relative, per axis) and
// MAX_CELL_ANGLE_ERROR (degrees, per angle). The characters are ordered by
// increasing quality of fit, equal values by table position (qsort9); the
// first in that order is marked, and the marks are cut above the quality
// T of the last character of the unbroken run of marks from the top,
// T at most 100. Listed are the first character and every other marked one.
//
// The crystal system of a character follows the first letter of its
// Bravais symbol: a 1, m 3, o 4, t 5, c 8, and h 6 (rhombohedral axes)
// when both |gamma - alpha| and |gamma - beta| of its cell are below
// MAX_CELL_ANGLE_ERROR, else 7 (hexagonal axes). Any other letter ends the
// process with " !!! ERROR !!! UNKNOWN LATTICE SYMBOL".
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "lib/lattice_characters.hpp"
#include "lib/small_linalg.hpp"

namespace zirp {

struct LatticeCharacterMarks {
  LatticeCharacterFits fits{};
  std::array<char, kLatticeCharacters> mark{};      // '*' or ' ', by table position
  std::array<int32_t, kLatticeCharacters> order{};  // table positions 1..44 by quality
};

// Crystal-system code 1..8 of a character with Bravais symbol `bt` and
// conventional cell `cell`.
int32_t lattice_character_system(const std::array<char, 2>& bt, const Cell& cell,
                                 float max_angle_error);

// Marks and order of the rated characters `fits`.
LatticeCharacterMarks mark_lattice_characters(const LatticeCharacterFits& fits,
                                              float max_axis_error, float max_angle_error);

// Rates the lattice of the reciprocal basis `rbas` (columns a*, b*, c*) of
// centring `abstyp` and appends the table to `listing`. Returns 0, or -6
// (nothing listed) when the reduced basis or the rating fails.
int32_t list_lattice_characters(std::string& listing, int32_t abstyp, const Mat3& rbas,
                                float max_axis_error, float max_angle_error);

}  // namespace zirp
