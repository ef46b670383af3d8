// Index weight and pair reduction (see index_weight.hpp).
#include "indexing/index_weight.hpp"

#include <cmath>
#include <utility>

#include "indexing/index_rounding.hpp"

namespace zirp {

// Scores fractional indices by how far they miss integers and the allowed range, and shortens a
// pair of vectors without changing the lattice they span; the two functions share no state.
IndexWeight widx(int32_t imax, float err, const Vec3& wgt, const Vec3& f) {
  IndexWeight out;
  std::array<int32_t, 3> m{};
  for (int i = 0; i < 3; ++i) {
    const std::optional<int32_t> r = checked_nint(f[i]);
    if (!r) return out;
    m[i] = *r;
  }
  const float fimax = static_cast<float>(imax);
  float chi2 = 0.0f;
  for (int i = 0; i < 3; ++i) {
    // With err = 0.1, an index of 2.3 misses by 0.3 and adds 4 to chi2; alone that gives a weight
    // of exp(-2), about 0.14.
    const float e = std::fabs(f[i] - static_cast<float>(m[i])) - err;
    if (e > 0.0f) chi2 += (e / err) * (e / err);
    const float g = std::fabs(f[i] * wgt[i]) - fimax;
    if (g > 0.0f) chi2 += (g / fimax) * (g / fimax);
  }
  const float x = 0.5f * chi2;
  out.h = m;
  out.valid = true;
  // A penalty that is not a number (0/0 with ERR or IMAX of 0) gives no weight.
  out.weight = (x > 10.0f || x != x) ? 0.0f : std::exp(-x);
  return out;
}

ReducedPair redtwo(const Vec3& a, const Vec3& b) {
  ReducedPair r{a, b, 0.0f, 0.0f};
  for (int pass = 0; pass < 20; ++pass) {
    r.q1 = dot(r.p1, r.p1);
    r.q2 = dot(r.p2, r.p2);
    const float d = dot(r.p1, r.p2);
    if (r.q2 < r.q1) {
      std::swap(r.p1, r.p2);
      std::swap(r.q1, r.q2);
    }
    // The margin above 0.5 matters: at exactly half, each difference gives half again and the loop
    // would not settle.
    if (std::fabs(d) <= 0.501f * r.q1) break;
    const float s = d >= 0.0f ? 1.0f : -1.0f;
    for (int i = 0; i < 3; ++i) r.p2[i] = r.p1[i] - s * r.p2[i];
  }
  return r;
}

}  // namespace zirp
