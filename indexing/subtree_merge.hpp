// Merging of cluster subtrees (mergtree): the difference-vector clusters are
// indexed locally along a spanning forest (stree) in the basis from xbasis.
// A subtree whose index origin is not a lattice point of the basis shows a
// finer lattice: the basis is refitted to the large subtrees, the origins of
// the strong subtrees (fractional parts of their indices, at least DMIN from
// the origin) are gathered, near-equal or opposite ones merged, and reduce3
// builds the new basis from those origins, their differences with the axes
// and the axes themselves. Subtrees are ranked by size; ranks 1 to 5 are
// listed (down to the first with fewer than 3 clusters), and ranks 2 to 10
// are merged when marked: frequency sum above MERGE times that of rank 1 and
// origin at least DMIN from the lattice, whether listed or not.
//
// Units: vectors, DMIN and the basis (columns a*, b*, c*) in 1/Angstrom;
// ERR, IMAX, QUAL in index units; MERGE a fraction; W frequencies.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "lib/small_linalg.hpp"

namespace zirp {

// The clusters x with frequencies w and the basis from xbasis. `basis` is
// replaced when a finer lattice is found and left unchanged otherwise. The
// table of the subtrees is appended to `listing` once the largest subtree
// has more than two clusters and a refit is possible.
void mergtree(std::string& listing, float err, int32_t imax, float qual, float dmin, float merge,
              std::span<const Vec3> x, std::span<const float> w, Mat3& basis);

}  // namespace zirp
