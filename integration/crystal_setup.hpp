// The crystal of one image as the integration works with it: from the
// image's real-space basis (columns a, b, c, Angstrom) its reciprocal basis
// (columns a*, b*, c*, 1/Angstrom; the inverse of the index matrix whose
// rows are a, b, c), the crystal system and centring of its space group
// (xsymy), the orientation and reciprocal cell of the geometry refinement
// (urcell), and the reduced primitive basis (burger) in which the pixels
// are labelled, with the integer matrix that takes indices in the reduced
// basis to indices in the image's basis (element (i, j) = nint(a_i . a*'_j)).
// Single precision, no state.
#pragma once

#include <array>
#include <cstdint>

#include "lib/small_linalg.hpp"
#include "lib/unit_cell.hpp"

namespace zirp {

struct CrystalSetup {
  Mat3 rbasis{};                     // columns a*, b*, c*
  Mat3 reduced{};                    // index matrix of the reduced basis: rows a', b', c'
  Mat3 reduced_rbasis{};             // columns a*', b*', c*'
  std::array<int32_t, 9> reindex{};  // H = reindex h', row by row
  int32_t ics = 0;
  int32_t abstyp = 0;
  Mat3 u = identity3<float>();  // reciprocal basis = u setmat(rcell)
  Cell rcell{};
};

// The reciprocal basis of `basis` (columns a, b, c) with its determinant
// (that of the index matrix).
Inverse3 reciprocal_basis(const Mat3& basis);

// The real-space basis (columns a, b, c) of a reciprocal basis with its
// determinant.
Inverse3 real_basis(const Mat3& rbasis);

// False when the image's crystal cannot be set up: a zero axis or two
// parallel axes, a basis determinant <= 0, an orientation without volume,
// or a reduced basis that burger cannot give right-handed. A space-group
// number below 1 counts as 1.
bool crystal_setup(const Mat3& basis, int32_t space_group, CrystalSetup& out);

// Indices in the image's basis of the reduced indices h'.
std::array<int32_t, 3> image_indices(const CrystalSetup& c, int32_t h, int32_t k, int32_t l);

}  // namespace zirp
