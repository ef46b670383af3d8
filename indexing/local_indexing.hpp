// Local indexing of one image's spots (idxtree): the spanning forest of the
// spot vectors and the origin (stree) in the reduced reciprocal basis B, the
// spots of its most populous subtree with their triples, B fitted to those
// spots (a rotation for a known cell, a general linear map otherwise) and
// the index origin fixed (orghkl).
//
// Units: vectors, the beam S0 and B (columns a*, b*, c*) in 1/Angstrom.
// Single precision; nothing keeps state.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "indexing/index_rounding.hpp"
#include "lib/small_linalg.hpp"

namespace zirp {

struct LocalIndexing {
  int32_t m = 0;  // spots indexed (those of the largest subtree)
  Vec3 s0b{};     // alternative beam of the chosen index origin (S0 when none)
};

// Indexes the n = v.size() spot vectors: hkl (at least n entries) receives
// their triples, (0, 0, 0) for the spots outside the largest subtree; B is
// refined in place when three or more spots are indexed. The listing block
// of the local indexing, and that of the index origin, are appended to
// `listing`.
LocalIndexing idxtree(std::string& listing, bool known_cell, float e, int32_t imax, float q,
                      std::span<const Vec3> v, const Vec3& s0, Mat3& b, std::span<Hkl> hkl);

}  // namespace zirp
