// Mosaicity model; see mosaicity.hpp. The log-likelihood uses
// ln(w (1 + 2 exp(-10) cosh(10 d))); beyond g = 10 (|d| - 1) > 52 ln 2 the
// 1 no longer counts and ln(w) + g is used, so cosh never overflows.
#include "lib/mosaicity.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zirp {
namespace {

constexpr double kTwiceExpMinus10 = 9.079985952496971e-5;  // 2 exp(-10)
constexpr double kTailStart = 36.04365338911715;           // 52 ln 2
constexpr int kFirstRow = 5;
constexpr int kLastRow = 1000;
constexpr int kLastColumn = 500;

float grid_p1(int i) { return 1.0f / (10.0f * static_cast<float>(i)); }
float grid_p2(int j) { return static_cast<float>(j) * 0.01f / 57.29578f; }

}  // namespace

double mosyl(std::span<const MosaicObservation> obs, double p1, double p2) {
  double l = 0.0;
  for (const MosaicObservation& o : obs) {
    const double w = double(o[0]) * p2 + p1;
    const double d = double(o[1]) / (2.0 * w);
    const double g = (std::abs(d) - 1.0) * 10.0;
    if (g > kTailStart)
      l -= g + std::log(w);
    else
      l -= std::log(w + kTwiceExpMinus10 * w * std::cosh(10.0 * d));
  }
  return l;
}

std::array<float, 2> mosy(std::span<const MosaicObservation> obs) {
  constexpr double kLowest = std::numeric_limits<double>::lowest();
  double best = kLowest;
  int best_column = 0;
  std::array<float, 2> pair{grid_p1(kFirstRow), 0.0f};
  int start = kFirstRow;
  for (int j = 0;; ++j) {
    const float p2 = grid_p2(j);
    int i = start;
    int top = i;
    double value = mosyl(obs, grid_p1(i), p2);
    while (i + 1 <= kLastRow) {
      ++i;
      const double l = mosyl(obs, grid_p1(i), p2);
      if (l < value) break;
      value = l;
      top = i;
    }
    if (value > best) {
      best = value;
      pair = {grid_p1(top), p2};
      best_column = j;
    }
    if (std::abs(j - best_column) > 1 || j + 1 > kLastColumn) break;
    // A maximum at row 4 or before would start the next column at row 0 or
    // below, where the width is infinite or negative.
    start = std::max(1, top - 4);
  }
  return pair;
}

}  // namespace zirp
