// Local indexing along a minimum spanning tree (stree). The nodes are
// reciprocal vectors; the cost of the link between two nodes comes from the
// index weight (widx) of their difference in the basis B: 0 for an integer
// index difference within the error E and the magnitude M, up to 10000 for
// none. Prim's algorithm grows the tree from the last node; every node gets
// its parent's triple plus the link's index difference, and a link of
// quality not above Q starts a new subtree. Each subtree's triples are then
// shifted so that they best match the fractional indices of its vectors.
//
// Triples are 16-bit in the result but computed wide: a link whose index
// difference cannot be rounded (not finite, or beyond the index range)
// starts a new subtree, and a node whose final triple does not fit 16 bits
// is left without index ((0, 0, 0), not `indexed`) in a subtree of its own.
//
// Units: node vectors and B (columns a*, b*, c*) in 1/Angstrom. Single
// precision; quadratic in the number of nodes (at most 32767).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "indexing/index_rounding.hpp"
#include "lib/small_linalg.hpp"

namespace zirp {

struct SpanningForest {
  int32_t nsub = -1;  // number of subtrees; -1: refused
  // Subtree numbers 1..nsub by decreasing population, equal populations by
  // increasing number.
  std::vector<int16_t> order;
  std::vector<int16_t> population;  // of subtree s at [s - 1]
  std::vector<int16_t> subtree;     // subtree number of each node
  std::vector<Hkl> hkl;             // index triple of each node
  std::vector<uint8_t> indexed;     // 0: the node's triple did not fit (hkl 0)
};

// Refused (nsub -1, nothing else set) when M < 1, there are more than 32767
// or fewer than 2 nodes, or det B <= 0. The root (the last node) has triple
// (0, 0, 0) before the shift and subtree 1.
SpanningForest stree(float e, int32_t m, float q, const Mat3& b, std::span<const Vec3> nodes);

}  // namespace zirp
