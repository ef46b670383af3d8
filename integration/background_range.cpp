// The Poisson probabilities are summed term by term (p_k = p_{k-1} m / k);
// the upper tail P(X > k) is summed from the far end downwards so that
// small tails keep their relative precision.
#include "integration/background_range.hpp"

#include <cmath>
#include <vector>

#include "lib/robust_stats.hpp"

namespace zirp {
namespace {

// Terms far enough out that the rest of the tail is negligible for m <= 30.
constexpr int kTerms = 200;

BackgroundTables build_tables() {
  BackgroundTables t;
  std::vector<double> pmf(kTerms), tail(kTerms + 1);
  for (int idx = 1; idx <= kBackgroundTableSize; ++idx) {
    const double m = idx / 10.0;
    pmf[0] = std::exp(-m);
    for (int k = 1; k < kTerms; ++k) pmf[k] = pmf[k - 1] * m / k;
    tail[kTerms] = 0.0;
    for (int k = kTerms - 1; k >= 0; --k) tail[k] = tail[k + 1] + pmf[k];  // P(X >= k)

    int lo = 0;
    for (double cdf = pmf[0]; cdf < 0.0002; cdf += pmf[++lo]) {
    }
    const double p = idx <= 85 ? 0.00001 : 0.0002;
    int hi = 0;
    while (tail[hi + 1] >= p) ++hi;  // tail[k + 1] = P(X > k)
    t.minlim[idx - 1] = static_cast<uint8_t>(lo);
    t.maxlim[idx - 1] = static_cast<uint8_t>(hi);
  }
  return t;
}

int32_t nint(float v) { return static_cast<int32_t>(std::lround(v)); }

}  // namespace

const BackgroundTables& background_tables() {
  static const BackgroundTables tables = build_tables();
  return tables;
}

BackgroundRange bkgdom(std::span<int32_t> counts) {
  BackgroundRange r;
  const int64_t n = static_cast<int64_t>(counts.size());
  if (n < 5) return r;
  const int64_t k = (n + 1) / 2;
  median(counts, k);
  r.mean = static_cast<float>(counts[k - 1]);

  const BackgroundTables& tab = background_tables();
  for (int pass = 0; pass < 2; ++pass) {
    if (r.mean >= 30.049f) {
      const float half = 3.54f * std::sqrt(r.mean);
      r.lo = nint(r.mean + 2.0f - half);
      r.hi = nint(r.mean + 2.0f + half);
    } else {
      const int32_t idx = nint(10.0f * r.mean);
      if (idx > 0) {
        r.lo = tab.minlim[idx - 1];
        r.hi = tab.maxlim[idx - 1];
      }
    }
    int64_t c = 0, sum = 0;
    for (int32_t v : counts)
      if (v >= r.lo && v <= r.hi) {
        ++c;
        sum += v;
      }
    r.mean = c == 0 ? 0.0f : static_cast<float>(static_cast<double>(sum) / static_cast<double>(c));
    r.nused = static_cast<int32_t>(c);
  }
  return r;
}

}  // namespace zirp
