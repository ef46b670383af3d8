// The reduced cell of a possibly centred lattice (burger): the shortest
// right-handed primitive real-space basis, found by two searches over short
// lattice vectors.
//
// Pass 1 lists the reciprocal-lattice vectors i a* + j b* + k c* (i, j, k in
// -5..5, one of each pair +-v) that the centring allows, sorts them by length
// and takes the first triple whose coefficient determinant has the magnitude
// of the centring's lattice-point count; the dual of that triple is a
// primitive real-space basis. Pass 2 repeats the search over combinations of
// that basis with determinant 1 and returns the three shortest vectors, made
// right-handed. Ties between equal lengths are decided by the exact order of
// the sort. Single precision, Angstrom; nothing keeps state.
#pragma once

#include <cstdint>

#include "lib/unit_cell.hpp"

namespace zirp {

// `rb`: reciprocal basis of the conventional cell (COLUMNS a*, b*, c*);
// `abstyp` its centring (0 P, 1 C, 2 B, 3 A, 4 I, 5 R, 6 F; any other value
// counts as P). `br` receives the reduced basis as ROWS. Returns 0, or -1
// when the final vectors are coplanar. A search that finds no triple at all
// is a broken invariant and ends the process.
int32_t burger(int32_t abstyp, const Mat3& rb, Mat3& br);

}  // namespace zirp
