// Normal equations of least-squares fits: the packed symmetric solver
// (dgels) and the two solve-and-apply steps of the geometry refinement,
// which turn scaled, damped normal equations into shifted geometry:
// globally (beam, crystal orientation, reciprocal cell, detector position;
// refshft1) and per detector segment (refshft2).
//
// Packed symmetric matrix: n(n+1)/2 doubles, element (i, j), i <= j
// (0-based), at j(j+1)/2 + i, so the columns of the upper triangle follow
// each other. dgels eliminates variables in the order of their largest
// remaining |diagonal| (symmetric elimination with diagonal pivoting); a
// pivot not above EPS times the largest diagonal of the given matrix is
// taken as zero, and it and every variable eliminated after it come out 0.
//
// Units are those of the refinement vector (refinement_vector.hpp); shifts
// of the beam are in 1/Angstrom along its unit normals, rotations are
// small-rotation vectors (radians to first order), detector shifts in mm.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "lib/spot_prediction.hpp"

namespace zirp {

// Position of element (i, j), 0-based, i <= j, of a packed symmetric matrix.
constexpr std::size_t packed_index(int32_t i, int32_t j) {
  return static_cast<std::size_t>(j) * static_cast<std::size_t>(j + 1) / 2 +
         static_cast<std::size_t>(i);
}

// Number of elements of a packed symmetric matrix of n variables.
constexpr std::size_t packed_size(int32_t n) { return packed_index(0, n); }

// Solves A X = B for the n x nrhs right-hand sides B (column by column),
// overwriting B with the solutions and destroying A (packed). Returns the
// rank, the number of accepted pivots. n <= 0 or nrhs <= 0 does nothing and
// returns 0. Arrays too small for n and nrhs end the process.
int32_t dgels(double eps, int32_t n, int32_t nrhs, std::span<double> a, std::span<double> b);

// Global shifts. `refparm` holds the 14 global map entries; `a` (105
// elements at least) and `rhs` (14) the combined normal equations of the
// free parameters, destroyed. `proposed` must hold a copy of `current`; its
// beam, basis and detector origin are replaced by the shifted ones.
// Returns the step measure (largest scaled gradient component), or -1 when
// the shifted beam has length 0 or the rotation shift is too large
// (|v|^2 >= 0.99). A map not numbered 1, 2, 3, ... ends the process.
double refshft1(std::span<const int32_t> refparm, int32_t ncell, const RefPrep& prep,
                std::span<const double> current, double lambda, std::span<double> proposed,
                std::span<double> a, std::span<double> rhs);

// Segment shifts. `segparm` holds 6 map entries per segment; `a` 21
// elements and `rhs` 6 per segment. Each segment's system is damped by the
// fixed 0.001; its origin offset moves along the detector axes and its axes
// turn by the rotation shift. Returns the step measure (the largest
// relative origin move or rotation sine over the segments), or -1 when a
// segment's pixel (0, 0) lies at the crystal or a rotation shift is too
// large. A map not numbered 1, 2, ... within a segment ends the process.
double refshft2(int32_t nseg, std::span<const int32_t> segparm, std::span<const double> current,
                std::span<double> proposed, std::span<double> a, std::span<double> rhs);

}  // namespace zirp
