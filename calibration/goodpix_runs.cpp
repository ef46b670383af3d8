// Runs of a row selected by the trusted-pixel tests (see goodpix_runs.hpp).
#include "calibration/goodpix_runs.hpp"

#include <algorithm>
#include <cmath>

namespace zirp {
namespace {

// The first x of lo..hi where `holds` is true, for a test that is false and
// then true along the range; hi + 1 when it never holds. Gallops away from
// the estimate `guess` until the change is bracketed, then bisects.
template <class Test>
int32_t first_true(int32_t lo, int32_t hi, double guess, const Test& holds) {
  if (lo > hi) return hi + 1;
  int64_t g = lo;
  if (std::isfinite(guess))
    g = static_cast<int64_t>(std::clamp(std::floor(guess), double(lo), double(hi)));
  int64_t f, t;  // false at f (or f = lo - 1), true at t (or t = hi + 1)
  int64_t step = 1;
  if (holds(static_cast<int32_t>(g))) {
    t = g;
    for (;;) {
      f = t - step;
      if (f < lo) {
        f = lo - 1;
        break;
      }
      if (!holds(static_cast<int32_t>(f))) break;
      t = f;
      step *= 2;
    }
  } else {
    f = g;
    for (;;) {
      t = f + step;
      if (t > hi) {
        t = int64_t{hi} + 1;
        break;
      }
      if (holds(static_cast<int32_t>(t))) break;
      f = t;
      step *= 2;
    }
  }
  while (t - f > 1) {
    const int64_t m = f + (t - f) / 2;
    if (holds(static_cast<int32_t>(m))) {
      t = m;
    } else {
      f = m;
    }
  }
  return static_cast<int32_t>(t);
}

// The run of 1..nx where `inside` holds, for a test that can hold only on
// one run and whose value falls for x up to the centre c and rises after
// it; half_width estimates the run's half length.
template <class Test>
PixelRun valley_run(int32_t nx, double c, double half_width, const Test& inside) {
  int32_t mid = 0;  // last pixel not right of the centre
  if (std::isfinite(c)) mid = static_cast<int32_t>(std::clamp(std::floor(c), 0.0, double(nx)));
  if (!(half_width >= 0.0)) half_width = 0.0;
  const int32_t start = first_true(1, mid, c - half_width, inside);
  const int32_t after =
      first_true(mid + 1, nx, c + half_width + 1.0, [&](int32_t x) { return !inside(x); });
  PixelRun run;
  run.lo = start <= mid ? start : mid + 1;
  run.hi = after - 1 >= mid + 1 ? after - 1 : mid;
  return run;
}

// sqrt(max(v, 0)) for the estimates.
double root(double v) { return v > 0.0 ? std::sqrt(v) : 0.0; }

}  // namespace

EllipseRows::EllipseRows(const std::array<float, 4>& box)
    : cx_((box[0] + box[1]) / 2.0f),
      cy_((box[2] + box[3]) / 2.0f),
      ax_((box[1] - box[0]) / 2.0f),
      ay_((box[3] - box[2]) / 2.0f) {}

PixelRun EllipseRows::row(int32_t y, int32_t nx) const {
  const float b = (static_cast<float>(y) - cy_) / ay_;
  const float b2 = b * b;
  if (!(b2 <= 1.0f)) return {};
  const auto inside = [&](int32_t x) {
    const float a = (static_cast<float>(x) - cx_) / ax_;
    return a * a + b2 <= 1.0f;
  };
  return valley_run(nx, cx_, std::abs(double(ax_)) * root(1.0 - double(b2)), inside);
}

PixelRun rectangle_row(const std::array<float, 4>& r, int32_t y, int32_t nx) {
  const float fy = static_cast<float>(y);
  if (!(fy > r[2] && fy < r[3])) return {};
  PixelRun run;
  run.lo = first_true(1, nx, std::floor(double(r[0])) + 1.0,
                      [&](int32_t x) { return static_cast<float>(x) > r[0]; });
  run.hi = first_true(1, nx, std::ceil(double(r[1])),
                      [&](int32_t x) { return !(static_cast<float>(x) < r[1]); }) -
           1;
  return run;
}

std::array<PixelRun, 2> quadrilateral_row(const std::array<float, 8>& q, int32_t y, int32_t nx) {
  PixelRun pos{1, nx}, neg{1, nx};
  const float fy = static_cast<float>(y);
  for (int i = 0; i < 4; ++i) {
    const float px = q[2 * i], py = q[2 * i + 1];
    const float ex = q[(2 * i + 2) % 8] - px, ey = q[(2 * i + 3) % 8] - py;
    const float row_term = (fy - py) * ex;
    const auto cross = [&](int32_t x) { return (static_cast<float>(x) - px) * ey - row_term; };
    const double zero = double(px) + (double(fy) - py) * double(ex) / double(ey);
    const auto positive = [&](int32_t x) { return cross(x) > 0.0f; };
    const auto not_positive = [&](int32_t x) { return !(cross(x) > 0.0f); };
    const auto negative = [&](int32_t x) { return cross(x) < 0.0f; };
    const auto not_negative = [&](int32_t x) { return !(cross(x) < 0.0f); };
    if (ey > 0.0f) {  // the cross product rises along the row
      pos.lo = std::max(pos.lo, first_true(1, nx, zero, positive));
      neg.hi = std::min(neg.hi, first_true(1, nx, zero, not_negative) - 1);
    } else if (ey < 0.0f) {  // it falls
      pos.hi = std::min(pos.hi, first_true(1, nx, zero, not_positive) - 1);
      neg.lo = std::max(neg.lo, first_true(1, nx, zero, negative));
    } else {  // constant along the row (or not a number)
      const float c = cross(1);
      if (!(c > 0.0f)) pos = {};
      if (!(c < 0.0f)) neg = {};
    }
  }
  return {pos, neg};
}

RadiusRuns radius_row(float rmin, float rmax, int32_t y, int32_t nx, int32_t ny) {
  const float xc = static_cast<float>(nx) / 2.0f;
  const float yc = static_cast<float>(ny) / 2.0f;
  const float v = (static_cast<float>(y) - yc) * 2.0f / static_cast<float>(ny);
  const float v2 = v * v;
  const auto radius = [&](int32_t x) {
    const float u = (static_cast<float>(x) - xc) * 2.0f / static_cast<float>(nx);
    return std::sqrt(u * u + v2);
  };
  const double half = double(nx) / 2.0;
  RadiusRuns runs;
  runs.within_max = valley_run(nx, xc, half * root(double(rmax) * rmax - v2),
                               [&](int32_t x) { return !(radius(x) > rmax); });
  runs.below_min = valley_run(nx, xc, half * root(double(rmin) * rmin - v2),
                              [&](int32_t x) { return radius(x) < rmin; });
  return runs;
}

}  // namespace zirp
