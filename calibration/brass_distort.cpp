// Radial correction of the brass-plate spots before indexing (distort, see
// brass_plate.hpp).
//
// The pairs depend only on the uncorrected positions, so they are listed
// once (a grid of cells at least 3h wide finds them). For each trial the
// phases 2 pi x f / h and 2 pi y f / h of every spot are taken once; a
// pair's cos(2 pi dx / h) is then cos a cos b + sin a sin b of its two
// phases. Scores are summed in double precision.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "calibration/brass_plate.hpp"

namespace zirp {
namespace {

constexpr int32_t kTrials = 50;  // i = -50..50
constexpr double kTwoPi = 6.283185307179586;

struct Pair {
  int32_t a;
  int32_t b;
};

// The pairs a < b whose positions differ by at most `reach` in x and in y.
std::vector<Pair> close_pairs(std::span<const Point2> p, float reach) {
  std::vector<Pair> pairs;
  const size_t n = p.size();
  float xmin = p[0][0], xmax = xmin, ymin = p[0][1], ymax = ymin;
  for (const Point2& q : p) {
    xmin = std::min(xmin, q[0]);
    xmax = std::max(xmax, q[0]);
    ymin = std::min(ymin, q[1]);
    ymax = std::max(ymax, q[1]);
  }
  const double span_x = static_cast<double>(xmax) - xmin, span_y = static_cast<double>(ymax) - ymin;
  const double most = 4.0 * static_cast<double>(n) + 16.0;
  const double cell = std::max({static_cast<double>(reach), 1e-6, std::sqrt(span_x * span_y / most),
                                std::max(span_x, span_y) / most});
  const int64_t cx = static_cast<int64_t>(span_x / cell) + 1;
  const int64_t cy = static_cast<int64_t>(span_y / cell) + 1;
  auto cell_of = [&](float v, float lo, int64_t m) {
    return std::min(static_cast<int64_t>((static_cast<double>(v) - lo) / cell), m - 1);
  };
  // Spots by cell (counting sort), each cell's spots in list order.
  std::vector<int64_t> cell_index(n);
  std::vector<int32_t> start(static_cast<size_t>(cx * cy) + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    cell_index[i] = cell_of(p[i][1], ymin, cy) * cx + cell_of(p[i][0], xmin, cx);
    ++start[static_cast<size_t>(cell_index[i]) + 1];
  }
  for (size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
  std::vector<int32_t> members(n);
  {
    std::vector<int32_t> fill(start.begin(), start.end() - 1);
    for (size_t i = 0; i < n; ++i) members[fill[static_cast<size_t>(cell_index[i])]++] = static_cast<int32_t>(i);
  }
  for (size_t i = 0; i < n; ++i) {
    const int64_t ci = cell_index[i] % cx, cj = cell_index[i] / cx;
    for (int64_t b = std::max<int64_t>(cj - 1, 0); b <= std::min(cj + 1, cy - 1); ++b) {
      for (int64_t a = std::max<int64_t>(ci - 1, 0); a <= std::min(ci + 1, cx - 1); ++a) {
        const size_t c = static_cast<size_t>(b * cx + a);
        for (int32_t k = start[c]; k < start[c + 1]; ++k) {
          const int32_t j = members[k];
          if (static_cast<size_t>(j) <= i) continue;
          if (std::fabs(p[i][0] - p[j][0]) <= reach && std::fabs(p[i][1] - p[j][1]) <= reach)
            pairs.push_back({static_cast<int32_t>(i), j});
        }
      }
    }
  }
  return pairs;
}

}  // namespace

RadialCorrection distort(float h, std::span<Point2> p) {
  const size_t n = p.size();
  if (n < 2 || !(h > 0.0f)) return {};
  float r2max = 0.0f;
  for (const Point2& q : p) r2max = std::max(r2max, q[0] * q[0] + q[1] * q[1]);
  if (!(r2max > 0.0f)) return {};

  const std::vector<Pair> pairs = close_pairs(p, 3.0f * h);
  std::vector<double> cx(n), sx(n), cy(n), sy(n);
  const double k = kTwoPi / h;
  double best = -1.5;
  float c_best = 0.0f;
  for (int32_t i = -kTrials; i <= kTrials; ++i) {
    const float c = static_cast<float>(i) / (200.0f * r2max);
    double score = 0.0;
    if (!pairs.empty()) {
      for (size_t s = 0; s < n; ++s) {
        const double f = 1.0 + static_cast<double>(c) * (static_cast<double>(p[s][0]) * p[s][0] +
                                                         static_cast<double>(p[s][1]) * p[s][1]);
        const double ax = k * p[s][0] * f, ay = k * p[s][1] * f;
        cx[s] = std::cos(ax);
        sx[s] = std::sin(ax);
        cy[s] = std::cos(ay);
        sy[s] = std::sin(ay);
      }
      double sum = 0.0;
      for (const Pair& q : pairs)
        sum += cx[q.a] * cx[q.b] + sx[q.a] * sx[q.b] + cy[q.a] * cy[q.b] + sy[q.a] * sy[q.b];
      score = sum / (2.0 * static_cast<double>(pairs.size()));
    }
    if (score >= best) {
      best = score;
      c_best = c;
    }
  }
  for (Point2& q : p) {
    const float f = 1.0f + c_best * (q[0] * q[0] + q[1] * q[1]);
    q[0] *= f;
    q[1] *= f;
  }
  return {c_best, static_cast<float>(1.0 - best)};
}

}  // namespace zirp
