// Weighted least-squares superposition of two sets of vectors: the proper
// rotation U and translation T that minimise sum_k w_k |U x_k + T - y_k|^2.
// The eigenvalues of R^T R (R the weighted correlation matrix of the
// centred sets) come in closed form from the trigonometric solution of the
// characteristic cubic; U is assembled from the eigenvectors (cofactors of
// R^T R - mu I) and their images under R. Internal arithmetic is double
// precision; the units are those of the vectors.
#pragma once

#include <span>

#include "lib/small_linalg.hpp"

namespace zirp {

struct Superposition {
  float e = 0.0f;                   // weighted sum of squared deviations (not an r.m.s.)
  Mat3 u = identity3<float>();      // best rotation, y ~ U x + T
  Vec3 t{0.0f, 0.0f, 0.0f};         // translation
  int ier = 0;                      // 0; -1 no points or not unique; -2 bad weights
};

// mode 0: only E (U = identity, T = 0); mode 2: rotation about the origin
// (centroids 0, weights neither checked nor summed); any other mode: full
// fit with centroids. Uses the first n = w.size() entries of x and y, which
// must hold at least as many.
Superposition u3best(std::span<const float> w, std::span<const Vec3> x,
                     std::span<const Vec3> y, int mode);

}  // namespace zirp
