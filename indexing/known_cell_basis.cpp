// Known-cell basis search (see known_cell_basis.hpp).
#include "indexing/known_cell_basis.hpp"

#include <cmath>
#include <vector>

#include "indexing/index_rounding.hpp"
#include "lib/superposition.hpp"

namespace zirp {
namespace {

// Fractional indices of x under the index matrix b all within tol of integers.
inline bool integral(const Mat3& b, const Vec3& x, float tol) {
  for (int i = 0; i < 3; ++i) {
    const float f = b[i] * x[0] + b[i + 3] * x[1] + b[i + 6] * x[2];
    if (!(distance_to_integer(f) <= tol)) return false;
  }
  return true;
}

// Index of the best-scoring candidate (the last among equals), -1 when none,
// and its score.
int64_t best_candidate(float tol, std::span<const Mat3> cand, std::span<const Vec3> x,
                       std::span<const float> w, float& best) {
  const size_t nc = x.size();
  // rest[j]: the frequencies of clusters j.. (negative ones as 0).
  std::vector<double> rest(nc + 1, 0.0);
  for (size_t j = nc; j-- > 0;) rest[j] = rest[j + 1] + (w[j] > 0.0f ? w[j] : 0.0);
  // A float sum of nc terms may exceed the exact one by a few units of
  // nc * 2^-24 of itself.
  const double slack = 1.0 + 1.0e-6 * static_cast<double>(nc + 1);
  best = -1.0f;
  int64_t kbest = -1;
  for (size_t k = 0; k < cand.size(); ++k) {
    const Mat3& b = cand[k];
    float s = 0.0f;
    bool reachable = true;
    for (size_t j = 0; j < nc; ++j) {
      if (integral(b, x[j], tol)) {
        s += w[j];
      } else if ((static_cast<double>(s) + rest[j + 1]) * slack < best) {
        reachable = false;
        break;
      }
    }
    if (reachable && s >= best) {
      best = s;
      kbest = static_cast<int64_t>(k);
    }
  }
  return kbest;
}

}  // namespace

ClusterBasis ubasis(float tol, std::span<const Mat3> candidates, std::span<const Vec3> x,
                    std::span<const float> w) {
  ClusterBasis none{Mat3{}, -1.0f};
  if (candidates.empty()) return none;
  float best = -1.0f;
  const int64_t k = best_candidate(tol, candidates, x, w, best);
  if (k < 0 || !(best >= 0.1f)) return none;

  const Mat3& b = candidates[static_cast<size_t>(k)];
  const Inverse3 inv = invers(b);
  if (!(inv.det > 0.0f)) return none;

  std::vector<float> wt;
  std::vector<Vec3> ideal, observed;
  float s1 = 0.0f, s2 = 0.0f;
  for (size_t j = 0; j < x.size(); ++j) {
    s2 += w[j];
    if (!integral(b, x[j], tol)) continue;
    const Vec3 f = matvec(b, x[j]);
    const Vec3 h{static_cast<float>(nint(f[0])), static_cast<float>(nint(f[1])),
                 static_cast<float>(nint(f[2]))};
    ideal.push_back(matvec(inv.b, h));
    observed.push_back(x[j]);
    wt.push_back(w[j]);
    s1 += w[j];
  }
  const Superposition fit = u3best(wt, ideal, observed, 2);
  // Only a unique rotation: matches along one line leave it free about it.
  if (fit.ier != 0 || !(s1 >= 0.1f) || !(s2 >= 0.1f)) return none;
  return {matmul(fit.u, inv.b), s1 / s2};
}

}  // namespace zirp
