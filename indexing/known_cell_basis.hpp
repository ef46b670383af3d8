// The basis of a known cell from the difference-vector clusters of one
// image (ubasis). Every candidate orientation of the cell (an index matrix:
// rows a, b, c in Angstrom) scores the summed frequency of the clusters
// whose three fractional indices lie within TOL of integers; the best
// candidate (the later one among equal scores) is turned by the rotation
// about the origin that carries its ideal cluster vectors onto the observed
// ones with least weighted squares.
//
// The scan keeps a candidate only while it can still reach the best score:
// once the frequencies of the clusters it has not yet tried cannot lift it
// to the best so far, it is dropped (an equal score would still win, so the
// test is "strictly below", with a margin for the rounding of the sums).
//
// Units: cluster vectors and the returned reciprocal basis (columns a*, b*,
// c*) in 1/Angstrom; frequencies are counts. Single precision.
#pragma once

#include <span>

#include "lib/small_linalg.hpp"

namespace zirp {

// A reciprocal basis found from the clusters and the share of the cluster
// frequencies it explains.
struct ClusterBasis {
  Mat3 basis{};           // columns a*, b*, c*; zero when none
  float fraction = 0.0f;  // explained share; the routine's "none" value when no basis
};

// Best candidate of `candidates` for the clusters x with frequencies w
// (w.size() == x.size()). No basis (zero and fraction -1.0) when there is no
// candidate, the best explains a frequency sum below 0.1, its determinant is
// not positive, the total frequency is below 0.1, or the matched clusters do
// not fix the rotation (collinear).
ClusterBasis ubasis(float tol, std::span<const Mat3> candidates, std::span<const Vec3> x,
                    std::span<const float> w);

}  // namespace zirp
