// Candidate orientations of a known cell (setbases): the reduced primitive
// real-space basis of the given lattice (burger of the cell's reciprocal
// basis in its standard orientation, c* along z and a* in the x-z plane),
// turned by every rotation of a regular grid: the integer vector v with
// |v| <= K stands for the rotation about v/|v| by pi |v| / K, so the grid
// spacing is pi/K and the outer shell holds the half-turns. K is the
// integer part of (capacity / (4 pi / 3))^(1/3), so that the ball holds
// about as many points as the table has room for; where the ball of that
// radius holds more points than the capacity, K is lowered until it fits
// (the grid stays regular, only coarser), so nothing is ever written
// beyond the table.
//
// Also returned: IDX, the integer matrix that gives the conventional axes
// in terms of the reduced axes (its determinant is the number of lattice
// points per conventional cell), and the reciprocal constants of the reduced
// cell.
//
// Bases are index matrices (rows a, b, c in Angstrom, laboratory frame),
// stored column by column. Single precision.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "lib/unit_cell.hpp"

namespace zirp {

struct CandidateBases {
  int32_t nbas = 0;                // candidates written; 0 means none
  std::array<int32_t, 9> idx{};    // IDX(i, j) at i + 3 j: conventional axis i = sum_j IDX(i, j) reduced axis j
  Cell rcell_red{};                // a*, b*, c* (1/Angstrom), alpha*, beta*, gamma* of the reduced cell
};

// Fills table[0..nbas-1]; the rest of the table is zero. No candidate (and
// zero IDX and constants) when the table is empty, the space-group number
// is 0 or less, the cell is impossible, or the cell breaks the constraints
// of the group's crystal system by more than 1 %. An IDX that is not an
// integral, right-handed change of basis ends the process.
CandidateBases setbases(int32_t space_group, const Cell& cell, std::span<Mat3> table);

// The grid radius K for a table of `capacity` bases (-1 when the capacity
// is below 1) and the number of grid points within it.
int32_t orientation_grid_radius(int64_t capacity);
int64_t orientation_grid_points(int32_t k);

}  // namespace zirp
