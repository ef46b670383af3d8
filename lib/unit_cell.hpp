// Unit cells and bases: the conversions between six cell constants (CELL:
// a, b, c in Angstrom, alpha, beta, gamma in degrees) and a real-space basis
// (BASIS: a 3x3 matrix, column by column, whose columns are a, b, c in
// laboratory coordinates), the reciprocal cell and volume, and the metric
// constraints of a crystal system on direct cell constants (normcell) and on
// a reciprocal basis (urcell).
//
// Everything is single precision, keeps no state and reports an impossible
// cell through its outputs, never by stopping. Degrees and radians are
// converted with 57.29578. The standard orientation of a cell puts c along
// z and a in the x-z plane:
//   a = (a sin beta, 0, a cos beta)
//   b = (b q, b sqrt(sin^2 alpha - q^2), b cos alpha),
//       q = (cos gamma - cos alpha cos beta) / sin beta
//   c = (0, 0, c)
// A reciprocal basis (columns a*, b*, c*) is the transpose of the inverse of
// a BASIS; the standard orientation of a reciprocal cell follows the same
// formulas.
//
// Crystal-system code ICS: 1 triclinic, 2 monoclinic unique axis c (gamma
// free), 3 monoclinic unique axis b (beta free), 4 orthorhombic,
// 5 tetragonal, 6 trigonal in rhombohedral axes, 7 hexagonal axes, 8 cubic.
#pragma once

#include <array>
#include <cstdint>

#include "lib/small_linalg.hpp"

namespace zirp {

// Six cell constants (CELL), or a reciprocal cell a*, b*, c* (1/Angstrom),
// alpha*, beta*, gamma* (degrees).
using Cell = std::array<float, 6>;
// A crystal's real-space basis (BASIS): columns a, b, c.
using Basis = Mat3;

inline constexpr float kDegreesPerRadian = 57.29578f;

// Standard-orientation basis of `cell`; all nine elements 0 when an edge is
// <= 0, an angle lies outside 1..179 degrees or the angles cannot close.
Basis setmat(const Cell& cell);

struct ReciprocalCell {
  Cell rcell{};       // a*, b*, c*, alpha*, beta*, gamma*
  float volume = -1;  // cell volume, Angstrom^3
};
// Reciprocal cell and volume; all seven values -1 when the cell is
// impossible. Reciprocal angles within 0.0009 degrees of a whole degree are
// snapped to it.
ReciprocalCell invcel(const Cell& cell);

// Lengths and angles of the three ROWS of `rows` into `cell`. Returns 0, or
// -1 (the angles not yet reached stay 0) when two rows give a zero length
// product or a cosine of magnitude >= 1.
int32_t metric(const Mat3& rows, Cell& cell);

// `cell` with the constraints of crystal system `ics` imposed (any other
// value imposes none). Monoclinic unique axis b turns a beta of exactly 90
// into 90.001.
Cell normcell(int32_t ics, const Cell& cell);

struct OrientedCell {
  Mat3 u{};          // rotation carrying the standard orientation onto the basis
  Cell cell{};        // constrained reciprocal cell
  float volume = -1;  // volume of the constrained reciprocal cell; -1: failed
};
// Constrained reciprocal cell and orientation of the reciprocal basis
// `rbasis` (columns a*, b*, c*): rbasis ~ u * setmat(cell).
OrientedCell urcell(int32_t ics, const Mat3& rbasis);


}  // namespace zirp
