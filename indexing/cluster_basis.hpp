// Reduced bases from weighted reciprocal vectors alone (unknown cell):
//
// xbasis: the difference-vector clusters of one image. Each pair of the
// first clusters (up to 10 as first, 30 as second vector), reduced and at
// least 30 degrees from parallel, with each later cluster well out of their
// plane forms a trial basis, scored by the index weights (widx) times the
// frequencies of the clusters it indexes with a triple other than (0, 0, 0).
// The ten best are reduced (burger) and refined by least squares: the index
// matrix carrying the cluster vectors onto their index triples, NCYC times.
// The best refined basis is returned.
//
// reduce3: the same search over every pair and every third vector of a
// weighted set (at most 73 vectors from the subtree merge), each triple
// reduced and refined at once; the best-scoring basis is returned.
//
// Units: vectors, DMIN and the returned reciprocal basis (columns a*, b*,
// c*, right-handed) in 1/Angstrom; ERR and IMAX in index units; weights are
// frequencies. Single precision; nothing keeps state.
#pragma once

#include <cstdint>
#include <span>

#include "indexing/known_cell_basis.hpp"

namespace zirp {

// Basis of the clusters x with frequencies w; zero basis and fraction 0 when
// none (DMIN <= 0, fewer than 3 clusters, no trial basis, total frequency
// below 0.99, or the best basis left-handed).
ClusterBasis xbasis(int32_t ncyc, int32_t imax, float err, float dmin, std::span<const Vec3> x,
                    std::span<const float> w);

struct Reduce3Result {
  Mat3 m{};         // reciprocal basis, zero when none
  int32_t ier = 0;  // 3: basis found; 0: none
};

Reduce3Result reduce3(int32_t ncyc, int32_t imax, float err, float dmin, std::span<const Vec3> v,
                      std::span<const float> wv);

}  // namespace zirp
