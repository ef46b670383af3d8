// Selection by repeated partitioning around the K-th element (the scan
// rules of the classic in-place "find" algorithm: advance i while
// a[i] < x, move j back while x < a[j], exchange), and the
// median / median-absolute-deviation background estimate.
#include "lib/robust_stats.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"

namespace zirp {
namespace {

// Robust spread per unit of median absolute deviation (single precision).
constexpr float kMadScale = 1.4826f;

template <class T>
void select(std::span<T> a, int64_t k) {
  const int64_t n = static_cast<int64_t>(a.size());
  if (k < 1 || k > n) return;
  const int64_t kk = k - 1;
  int64_t l = 0, r = n - 1;
  while (l < r) {
    const T x = a[kk];
    int64_t i = l, j = r;
    do {
      while (a[i] < x) ++i;
      while (x < a[j]) --j;
      if (i <= j) {
        std::swap(a[i], a[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (j < kk) l = i;
    if (kk < i) r = j;
  }
}

void select_checked(std::span<float> a, int64_t k) {
  select(a, k);
  const int64_t n = static_cast<int64_t>(a.size());
  if (k < 1 || k > n) return;
  const float x = a[k - 1];
  bool ok = true;
  for (int64_t j = 0; j < k; ++j) ok = ok && a[j] <= x;
  for (int64_t j = k - 1; j < n; ++j) ok = ok && x <= a[j];
  if (!ok) internal_error(fmt::list(" ASSERT VIOLATION IN ", "\"XMEDIAN\""));
}

}  // namespace

void median(std::span<int32_t> a, int64_t k) { select(a, k); }

void xmedian(std::span<float> a, int64_t k) { select_checked(a, k); }

Background findbkg(std::span<float> a, std::span<float> work) {
  Background b;
  const int64_t n = static_cast<int64_t>(a.size());
  if (n < 2) return b;
  if (work.size() < a.size()) return findbkg(a);
  const int64_t k = (n + 1) / 2;
  select_checked(a, k);
  const float m = a[k - 1];
  std::span<float> d = work.first(a.size());
  for (int64_t i = 0; i < n; ++i) d[i] = std::abs(a[i] - m);
  select_checked(d, k);
  const float cut = 3.0f * (kMadScale * d[k - 1]);

  b.max = m;
  for (int64_t i = 0; i < n; ++i) {
    if (std::abs(a[i] - m) <= cut) {
      ++b.n;
      b.mean += a[i];
      if (a[i] > b.max) b.max = a[i];
    }
  }
  if (b.n >= 2) {
    b.mean /= static_cast<float>(b.n);
    float ss = 0.0f;
    for (int64_t i = 0; i < n; ++i) {
      if (std::abs(a[i] - m) <= cut) {
        const float dv = a[i] - b.mean;
        ss += dv * dv;
      }
    }
    b.sigma = std::sqrt(ss / static_cast<float>(b.n - 1));
  }
  return b;
}

Background findbkg(std::span<float> a) {
  std::vector<float> work(a.size());
  return findbkg(a, work);
}

}  // namespace zirp
