// Grid indices of the brass-plate spots by a minimum spanning tree (calidx,
// see brass_plate.hpp): Prim's algorithm on the complete graph of the
// spots, quadratic in their number. Of equal costs the first in the current
// order of the spots outside the tree joins; an edge whose step alone costs
// the most (Q/2 > 10) is priced without exp.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <vector>

#include "calibration/brass_plate.hpp"

namespace zirp {
namespace {

constexpr int32_t kMostSpots = 32767;
constexpr int32_t kStartCost = 32767;
constexpr int32_t kTopCost = 10000;
constexpr float kTopQ = 20.0f;  // Q/2 > 10 costs kTopCost

class EdgeCost {
 public:
  EdgeCost(const std::array<float, 4>& M, float tol, float L) : M_(M), tol_(tol), L_(L) {}

  // (u, v) of the difference b - a.
  Point2 grid_step(const Point2& a, const Point2& b) const {
    const float dx = b[0] - a[0], dy = b[1] - a[1];
    return {M_[0] * dx + M_[2] * dy, M_[1] * dx + M_[3] * dy};
  }

  int32_t operator()(const Point2& a, const Point2& b) const {
    const Point2 uv = grid_step(a, b);
    const float su = step_penalty(uv[0]), sv = step_penalty(uv[1]);
    if (!(su + sv <= kTopQ)) return kTopCost;
    const float q = fraction_penalty(uv[0]) + su + fraction_penalty(uv[1]) + sv;
    if (q > kTopQ) return kTopCost;
    return static_cast<int32_t>(std::round(10000.0f * (1.0f - std::exp(-q / 2.0f))));
  }

 private:
  float step_penalty(float u) const {
    const float a = std::fabs(u);
    if (!(a > L_)) return 0.0f;
    const float t = (a - L_) / L_;
    return t * t;
  }
  float fraction_penalty(float u) const {
    const float f = std::fabs(u - std::round(u));
    if (!(f > tol_)) return 0.0f;
    const float t = (f - tol_) / tol_;
    return t * t;
  }

  std::array<float, 4> M_;
  float tol_;
  float L_;
};

// rnd(u) when it fits 32 bits.
bool rounded_step(float u, int64_t& k) {
  const double r = std::round(static_cast<double>(u));
  if (!(std::fabs(r) <= std::numeric_limits<int32_t>::max())) return false;
  k = static_cast<int64_t>(r);
  return true;
}

bool fits(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

}  // namespace

int32_t calidx(std::span<const Point2> p, const std::array<float, 4>& M, float tol, float L,
               int64_t ix0, int64_t iy0, std::vector<GridIndex>& index) {
  const size_t n = p.size();
  index.assign(n, {});
  if (n < 2 || n > static_cast<size_t>(kMostSpots)) return kCalidxCount;
  const EdgeCost cost_of(M, tol, L);

  // Prim's tree from the root, the last spot: order[0..pos) holds the tree
  // in joining order, order[pos..n) the spots outside it; the spot that
  // joins exchanges places with order[pos].
  const int32_t m = static_cast<int32_t>(n);
  std::vector<int32_t> order(n), cost(n, kStartCost), parent(n, -1);
  std::iota(order.begin(), order.end(), 0);
  std::swap(order[0], order[n - 1]);
  int32_t newest = m - 1;
  for (int32_t pos = 1; pos < m; ++pos) {
    int32_t best = pos;
    int32_t best_cost = std::numeric_limits<int32_t>::max();
    for (int32_t k = pos; k < m; ++k) {
      const int32_t j = order[k];
      const int32_t c = cost_of(p[newest], p[j]);
      if (c <= cost[j]) {
        cost[j] = c;
        parent[j] = newest;
      }
      if (cost[j] < best_cost) {
        best_cost = cost[j];
        best = k;
      }
    }
    std::swap(order[pos], order[best]);
    newest = order[pos];
  }

  // Indices along the tree.
  if (!fits(ix0) || !fits(iy0)) return kCalidxRange;
  std::vector<int64_t> ix(n), iy(n);
  ix[n - 1] = ix0;
  iy[n - 1] = iy0;
  for (size_t k = 1; k < n; ++k) {
    const int32_t j = order[k];
    const int32_t a = parent[j];
    const Point2 uv = cost_of.grid_step(p[a], p[j]);
    int64_t du = 0, dv = 0;
    if (!rounded_step(uv[0], du) || !rounded_step(uv[1], dv)) return kCalidxRange;
    ix[j] = ix[a] + du;
    iy[j] = iy[a] + dv;
    if (!fits(ix[j]) || !fits(iy[j])) return kCalidxRange;
  }
  for (size_t i = 0; i < n; ++i)
    index[i] = {static_cast<int32_t>(ix[i]), static_cast<int32_t>(iy[i])};
  return 0;
}

}  // namespace zirp
