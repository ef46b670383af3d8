// Trial bases from triples of vectors and their least-squares refinement
// (see cluster_basis.hpp).
#include "indexing/cluster_basis.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "indexing/index_weight.hpp"
#include "lib/reduced_cell.hpp"

namespace zirp {
namespace {

// A reduced pair of vectors, both longer than DMIN and at least 30 degrees
// from parallel, with the unit normal of their plane.
struct PairFrame {
  Vec3 p1, p2, n;
};

std::optional<PairFrame> pair_frame(const Vec3& a, const Vec3& b, float dmin) {
  const ReducedPair r = redtwo(a, b);
  const float d2 = dmin * dmin;
  if (!(r.q1 > d2) || !(r.q2 > d2)) return std::nullopt;
  Vec3 n = cross(r.p1, r.p2);
  const float nn = dot(n, n);
  if (!(nn >= 0.25f * r.q1 * r.q2)) return std::nullopt;
  const float len = std::sqrt(nn);
  for (float& c : n) c /= len;
  return PairFrame{r.p1, r.p2, n};
}

// The trial basis (columns p1, p2, x) when x lies more than DMIN / 2 out of
// the pair's plane and the volume is at least DMIN^3 / 4.
std::optional<Mat3> trial_basis(const PairFrame& f, const Vec3& x, float dmin) {
  if (!(std::fabs(dot(x, f.n)) > 0.5f * dmin)) return std::nullopt;
  Mat3 t{};
  set_column(t, 0, f.p1);
  set_column(t, 1, f.p2);
  set_column(t, 2, x);
  const float d = invers(t).det;
  if (!(std::fabs(d) >= 0.25f * dmin * dmin * dmin)) return std::nullopt;
  return t;
}

// Score of the index matrix `bas`: the widx weight times the vector's weight,
// summed over the vectors whose triple is not (0, 0, 0).
float index_score(const Mat3& bas, std::span<const Vec3> x, std::span<const float> w,
                  int32_t imax, float err) {
  float score = 0.0f;
  for (size_t l = 0; l < x.size(); ++l) {
    const IndexWeight iw = widx(imax, err, kUnitAxisWeights, matvec(bas, x[l]));
    if (iw.h[0] == 0 && iw.h[1] == 0 && iw.h[2] == 0) continue;
    score += iw.weight * w[l];
  }
  return score;
}

// One least-squares cycle: with h the triple of x under `bas` and weight
// omega = widx weight times w, A = sum omega x h^T, B = sum omega h h^T and
// the score sum omega (over h != 0). When A is regular, `bas` becomes
// B A^-1 (the index matrix of the basis A B^-1 that carries the triples
// onto the vectors) and the score is returned; a singular A gives nothing.
std::optional<float> lsq_cycle(Mat3& bas, std::span<const Vec3> x, std::span<const float> w,
                               int32_t imax, float err) {
  Mat3 a{}, b{};
  float score = 0.0f;
  for (size_t l = 0; l < x.size(); ++l) {
    const IndexWeight iw = widx(imax, err, kUnitAxisWeights, matvec(bas, x[l]));
    if (iw.h[0] == 0 && iw.h[1] == 0 && iw.h[2] == 0) continue;
    const float om = iw.weight * w[l];
    const Vec3 h{static_cast<float>(iw.h[0]), static_cast<float>(iw.h[1]),
                 static_cast<float>(iw.h[2])};
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) {
        a[i + 3 * j] += om * x[l][i] * h[j];
        b[i + 3 * j] += om * h[i] * h[j];
      }
    score += om;
  }
  const Inverse3 ai = invers(a);
  if (ai.det == 0.0f) return std::nullopt;
  bas = matmul(b, ai.b);
  return score;
}

// The reciprocal basis of the index matrix `bas`, made right-handed; nothing
// when `bas` is singular.
std::optional<Mat3> right_handed_inverse(const Mat3& bas) {
  const Inverse3 inv = invers(bas);
  if (inv.det == 0.0f) return std::nullopt;
  Mat3 c = inv.b;
  if (inv.det < 0.0f)
    for (float& e : c) e = -e;
  return c;
}

constexpr int kSlots = 10;

}  // namespace

ClusterBasis xbasis(int32_t ncyc, int32_t imax, float err, float dmin, std::span<const Vec3> x,
                    std::span<const float> w) {
  ClusterBasis out{Mat3{}, 0.0f};
  const int nc = static_cast<int>(x.size());
  if (!(dmin > 0.0f) || nc < 3) return out;

  std::array<Mat3, kSlots> qbas{};
  std::array<float, kSlots> q{};
  int stored = 0, replace = 0;
  auto keep = [&](const Mat3& t, float score) {
    int slot;
    if (stored < kSlots) {
      slot = stored++;
    } else if (score > q[replace]) {
      slot = replace;
    } else {
      return;
    }
    qbas[slot] = t;
    q[slot] = score;
    if (stored == kSlots) replace = static_cast<int>(std::min_element(q.begin(), q.end()) - q.begin());
  };

  // Trial triples.
  for (int i = 0; i < std::min(nc - 2, 10); ++i) {
    for (int j = i + 1; j < std::min(nc - 1, 30); ++j) {
      const std::optional<PairFrame> f = pair_frame(x[i], x[j], dmin);
      if (!f) continue;
      for (int k = j + 1; k < nc; ++k) {
        const std::optional<Mat3> t = trial_basis(*f, x[k], dmin);
        if (!t) continue;
        keep(*t, index_score(invers(*t).b, x, w, imax, err));
      }
    }
  }
  if (stored == 0) return out;

  // Reduction and refinement of each stored triple.
  for (int d = 0; d < stored; ++d) {
    Mat3 bas;
    if (burger(0, qbas[d], bas) != 0) continue;
    float score = 0.0f;
    for (int c = 0; c < ncyc; ++c) {
      const std::optional<float> s = lsq_cycle(bas, x, w, imax, err);
      if (!s) {
        score = 0.0f;
        break;
      }
      score = *s;
    }
    if (!(score > 0.0f)) continue;
    if (const std::optional<Mat3> c = right_handed_inverse(bas)) {
      qbas[d] = *c;
      q[d] = score;
    }
  }

  const int best = static_cast<int>(std::max_element(q.begin(), q.end()) - q.begin());
  float wsum = 0.0f;
  for (float e : w) wsum += e;
  if (best < stored && wsum >= 0.99f && invers(qbas[best]).det > 0.0f) {
    out.basis = qbas[best];
    out.fraction = q[best] / wsum;
  }
  return out;
}

Reduce3Result reduce3(int32_t ncyc, int32_t imax, float err, float dmin, std::span<const Vec3> v,
                      std::span<const float> wv) {
  Reduce3Result out;
  const size_t nv = v.size();
  if (!(dmin > 0.0f) || nv < 2) return out;
  float best = 0.0f;
  for (size_t i = 0; i + 1 < nv; ++i) {
    for (size_t j = i + 1; j < nv; ++j) {
      const std::optional<PairFrame> f = pair_frame(v[i], v[j], dmin);
      if (!f) continue;
      for (size_t k = 0; k < nv; ++k) {
        const std::optional<Mat3> t = trial_basis(*f, v[k], dmin);
        if (!t) continue;
        Mat3 bas;
        float score = 0.0f;
        if (ncyc < 1) {
          bas = invers(*t).b;
          score = index_score(bas, v, wv, imax, err);
        } else {
          if (burger(0, *t, bas) != 0) continue;
          for (int c = 0; c < ncyc; ++c) {
            Mat3 next = bas;
            const std::optional<float> s = lsq_cycle(next, v, wv, imax, err);
            score = s ? *s : 0.0f;
            if (score < 1.0f) break;
            bas = next;
          }
        }
        if (!(score > best)) continue;
        if (const std::optional<Mat3> m = right_handed_inverse(bas)) {
          out.m = *m;
          out.ier = 3;
          best = score;
        }
      }
    }
  }
  return out;
}

}  // namespace zirp
