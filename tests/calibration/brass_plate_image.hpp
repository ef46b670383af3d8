// A synthetic brass-plate image for the tests and the bench: Gaussian holes
// on a square grid of pitch h, turned by a known angle, each moved by a
// known smooth distortion, on a noisy floor. The true hole positions come
// with it, and the test's own similarity fit of them.
#pragma once

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace zirp::test {

struct Hole {
  int ix, iy;          // grid indices relative to the grid point at `centre`
  double x, y;         // true (distorted) position, pixels (pixel x has centre x)
  double ideal_x, ideal_y;
};

struct PlateModel {
  int32_t nx = 400, ny = 400;
  double h = 20.0;                      // pitch, pixels
  double angle = 0.0;                   // degrees, anticlockwise from the x axis
  std::array<double, 2> centre{200.3, 199.6};  // position of grid point (0, 0)
  // Moves an ideal position (x, y) to the observed one; none when empty.
  std::function<std::array<double, 2>(double, double)> distortion;
  // Holes only where the ideal position lies in [x0, x1] x [y0, y1].
  std::array<double, 4> region{-1e9, 1e9, -1e9, 1e9};
  double peak = 4000.0, sigma = 1.5, floor = 100.0, noise = 6.0;
  uint32_t seed = 7;
};

struct PlateImage {
  std::vector<int32_t> pixels;  // nx * ny, x fastest
  std::vector<Hole> holes;
};

// Adds a Gaussian of `peak` at (x, y) to the image (pixel values as reals).
inline void add_gaussian(std::vector<double>& img, int32_t nx, int32_t ny, double x, double y,
                         double peak, double sigma) {
  const int r = static_cast<int>(std::ceil(5.0 * sigma));
  const int cx = static_cast<int>(std::lround(x)), cy = static_cast<int>(std::lround(y));
  for (int py = std::max(1, cy - r); py <= std::min(ny, cy + r); ++py)
    for (int px = std::max(1, cx - r); px <= std::min(nx, cx + r); ++px) {
      const double d2 = (px - x) * (px - x) + (py - y) * (py - y);
      img[static_cast<size_t>(py - 1) * nx + (px - 1)] += peak * std::exp(-d2 / (2 * sigma * sigma));
    }
}

// `extra`: further spots (x, y, peak) that are not holes.
inline PlateImage make_plate(const PlateModel& m,
                             const std::vector<std::array<double, 3>>& extra = {}) {
  PlateImage out;
  std::vector<double> img(static_cast<size_t>(m.nx) * m.ny, 0.0);
  const double a = m.angle * 3.14159265358979323846 / 180.0;
  const double c = std::cos(a), s = std::sin(a);
  const int reach = static_cast<int>((m.nx + m.ny) / m.h) + 2;
  for (int iy = -reach; iy <= reach; ++iy)
    for (int ix = -reach; ix <= reach; ++ix) {
      const double xi = m.centre[0] + m.h * (c * ix - s * iy);
      const double yi = m.centre[1] + m.h * (s * ix + c * iy);
      if (xi < m.region[0] || xi > m.region[1] || yi < m.region[2] || yi > m.region[3]) continue;
      std::array<double, 2> q{xi, yi};
      if (m.distortion) q = m.distortion(xi, yi);
      // Only holes whose whole 9 x 9 window lies inside the search area.
      if (q[0] < 6.0 || q[0] > m.nx - 5.0 || q[1] < 6.0 || q[1] > m.ny - 5.0) continue;
      out.holes.push_back({ix, iy, q[0], q[1], xi, yi});
      add_gaussian(img, m.nx, m.ny, q[0], q[1], m.peak, m.sigma);
    }
  for (const auto& e : extra) add_gaussian(img, m.nx, m.ny, e[0], e[1], e[2], m.sigma);
  std::mt19937 rng(m.seed);
  std::normal_distribution<double> noise(0.0, m.noise);
  out.pixels.resize(img.size());
  for (size_t i = 0; i < img.size(); ++i)
    out.pixels[i] = static_cast<int32_t>(std::lround(m.floor + img[i] + noise(rng)));
  return out;
}

// The least-squares similarity z = a w + t of the hole positions z = x + iy
// against their indices w = ix + i iy (closed form in complex numbers).
struct Similarity {
  std::complex<double> a, t;
};
inline Similarity fit_similarity(const std::vector<Hole>& holes) {
  std::complex<double> wm = 0, zm = 0;
  for (const Hole& h : holes) {
    wm += std::complex<double>(h.ix, h.iy);
    zm += std::complex<double>(h.x, h.y);
  }
  wm /= static_cast<double>(holes.size());
  zm /= static_cast<double>(holes.size());
  std::complex<double> num = 0;
  double den = 0;
  for (const Hole& h : holes) {
    const std::complex<double> w = std::complex<double>(h.ix, h.iy) - wm;
    num += std::conj(w) * (std::complex<double>(h.x, h.y) - zm);
    den += std::norm(w);
  }
  const std::complex<double> a = num / den;
  return {a, zm - a * wm};
}

}  // namespace zirp::test
