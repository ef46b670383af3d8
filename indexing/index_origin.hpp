// The index origin of locally indexed spots (orghkl). Local indexing fixes
// the triples only up to a common shift; the shifts Delta with components
// -2..2 whose reciprocal vector B Delta lies closest to the Ewald sphere of
// the beam S0 (smallest rotation angle tau, five of them) are tried, and
// the one whose shifted triples (h, k, l) - Delta predict the observed spot
// vectors with the smallest r.m.s. angular deviation is applied. The beam
// that would put B Delta on the sphere is returned as the alternative beam.
//
// Units: vectors and B (columns a*, b*, c*) in 1/Angstrom, angles in
// degrees. Single precision (the Ewald rotation in double).
#pragma once

#include <span>
#include <string>

#include "indexing/index_rounding.hpp"
#include "lib/small_linalg.hpp"

namespace zirp {

// Shifts the non-zero triples of the n = v.size() spots (hkl.size() >= n)
// by the chosen origin and writes the origin table to `listing` (lines
// appended, each ending with a newline). When n <= 0, |S0| = 0 or
// det B <= 0 nothing changes and the alternative beam is S0. A shifted
// triple that does not fit 16 bits leaves its spot without index.
// Returns the alternative beam.
Vec3 orghkl(std::string& listing, const Mat3& b, const Vec3& s0, std::span<const Vec3> v,
            std::span<Hkl> hkl);

}  // namespace zirp
