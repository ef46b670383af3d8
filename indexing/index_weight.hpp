// Two small operations of the basis search and the spanning trees:
//
// widx, the index weight of fractional indices F: per axis the nearest
// integer m, a penalty ((|F - m| - ERR) / ERR)^2 when F lies more than ERR
// from m and ((|F WGT| - IMAX) / IMAX)^2 when the index exceeds IMAX in
// magnitude; with x = half the sum of the penalties the weight is exp(-x),
// and exactly 0 when x > 10.
//
// redtwo, the Lagrange-Gauss reduction of a pair of vectors: the shorter
// vector first, the longer one replaced by a difference of the two until
// |p1 . p2| <= 0.501 |p1|^2 (at most 20 changes).
//
// Single precision; dimensionless indices, vectors in the caller's units.
#pragma once

#include <array>
#include <cstdint>

#include "lib/small_linalg.hpp"

namespace zirp {

// The per-axis factors every caller hands to widx.
inline constexpr Vec3 kUnitAxisWeights{1.0f, 1.0f, 1.0f};

struct IndexWeight {
  std::array<int32_t, 3> h{};  // nearest integers of F; (0, 0, 0) when not valid
  float weight = 0.0f;         // 0..1
  bool valid = false;          // every F finite and small enough to round
};

// Weight and index triple of the fractional indices f. A component that is
// not finite or beyond kMaxFractionalIndex gives no index: weight 0,
// triple (0, 0, 0), valid false.
IndexWeight widx(int32_t imax, float err, const Vec3& wgt, const Vec3& f);

struct ReducedPair {
  Vec3 p1{};       // the shorter vector
  Vec3 p2{};
  float q1 = 0.0f; // |p1|^2 and |p2|^2 of the last test
  float q2 = 0.0f;
};

ReducedPair redtwo(const Vec3& p1, const Vec3& p2);

}  // namespace zirp
