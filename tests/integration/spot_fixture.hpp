// Planted reflections for the integration tests, computed in double
// precision without the code under test: a tilted flat detector, a
// diffracted beam aimed at a chosen pixel, and a two-dimensional Gaussian
// spot of given angular widths and correlation in the coordinates
// (e1 . L/|L|, e2 . L/|L|) about the diffracted beam (e1 normal to the
// scattering plane, e2 in it), integrated over 4 x 4 points per pixel with
// each point's solid angle. Photon counts per pixel, background in photons
// per pixel (flat or sloped), images as dark + gain x counts.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "lib/diffraction_fixture.hpp"
#include "lib/small_linalg.hpp"
#include "lib/sorting.hpp"

namespace zirp::test {

struct Detector {
  int32_t nx = 160, ny = 150;
  double qx = 0.172, qy = 0.172, f = 120.0, orgx = 70.4, orgy = 66.8;
  M3 ed = rotation({0.4, 1.0, 0.1}, 5.0);  // columns X-axis, Y-axis, normal
  double lambda = 1.0;
  V3 s0{0.0, 0.0, 1.0};  // along the beam; length 1/lambda

  // Laboratory vector (mm) of the detector point at pixel coordinates (x, y).
  V3 lab(double x, double y) const {
    return add(add(mul((x - orgx) * qx, col(ed, 0)), mul((y - orgy) * qy, col(ed, 1))),
               mul(f, col(ed, 2)));
  }
  Mat3 qedsl() const {  // (x, y, 1) -> laboratory vector, single precision
    const V3 p0 = lab(0, 0), cx = mul(qx, col(ed, 0)), cy = mul(qy, col(ed, 1));
    return {float(cx[0]), float(cx[1]), float(cx[2]), float(cy[0]), float(cy[1]),
            float(cy[2]), float(p0[0]), float(p0[1]), float(p0[2])};
  }
  Mat3 ed_f() const {
    Mat3 m;
    for (int i = 0; i < 9; ++i) m[i] = float(ed[i]);
    return m;
  }
  // The diffracted beam that meets the detector at pixel (x, y), and the
  // reciprocal-lattice vector on the Ewald sphere that produces it.
  V3 beam_to(double x, double y) const {
    const V3 l = lab(x, y);
    return mul(1.0 / (lambda * norm(l)), l);
  }
};

struct Spot {
  double x = 0, y = 0;        // pixel the diffracted beam meets
  double photons = 0;         // total photons of the Gaussian
  double w1 = 0.1, w2 = 0.1;  // widths, degrees
  double rho = 0.0;           // correlation
};

// Expected photons of the spot in pixel (x, y) whose corrected position is
// (x + dx, y + dy).
inline double spot_photons(const Detector& d, const Spot& s, int32_t x, int32_t y, double dx = 0,
                           double dy = 0) {
  const V3 sb = d.beam_to(s.x, s.y);
  const V3 s0 = mul(1.0 / d.lambda, d.s0);
  const V3 n1 = crossp(sb, s0), n2 = sub(mul(dotp(sb, s0), sb), mul(dotp(sb, sb), s0));
  const V3 e1 = mul(1.0 / norm(n1), n1), e2 = mul(1.0 / norm(n2), n2), sh = mul(1.0 / norm(sb), sb);
  const double r = M_PI / 180.0, a1 = s.w1 * r, a2 = s.w2 * r, q = 1.0 - s.rho * s.rho;
  const double area = d.qx * d.qy / 16.0;
  const V3 normal = col(d.ed, 2);
  double sum = 0;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      const V3 l = d.lab(x + dx + (i + 0.5) / 4 - 0.5, y + dy + (j + 0.5) / 4 - 0.5);
      const double len = norm(l);
      const double al = dotp(e1, l) / len / a1, be = dotp(e2, l) / len / a2;
      const double dens = std::exp(-(al * al - 2 * s.rho * al * be + be * be) / (2 * q)) /
                          (2 * M_PI * a1 * a2 * std::sqrt(q));
      const double omega = area * std::abs(dotp(normal, l)) / (len * len * len);
      sum += dens * omega * dotp(sh, l) / len;
    }
  return s.photons * sum;
}

// The LabelledPixel records of the (2r+1) x (2r+1) pixels around (cx, cy).
inline std::vector<HklRecord> square_records(int32_t cx, int32_t cy, int32_t r) {
  std::vector<HklRecord> rec;
  for (int32_t y = cy - r; y <= cy + r; ++y)
    for (int32_t x = cx - r; x <= cx + r; ++x)
      rec.push_back({1, 2, 3, static_cast<int16_t>(x), static_cast<int16_t>(y)});
  return rec;
}

// Expected photons per pixel of a background b0 + bx (x - cx) + by (y - cy)
// plus the spots, on the whole detector.
inline std::vector<double> expected_photons(const Detector& d, const std::vector<Spot>& spots,
                                            double b0, double bx = 0, double by = 0,
                                            int32_t reach = 10) {
  std::vector<double> mu(size_t(d.nx) * d.ny);
  for (int32_t y = 1; y <= d.ny; ++y)
    for (int32_t x = 1; x <= d.nx; ++x)
      mu[(x - 1) + size_t(d.nx) * (y - 1)] = b0 + bx * (x - d.nx / 2) + by * (y - d.ny / 2);
  for (const Spot& s : spots)
    for (int32_t y = int32_t(s.y) - reach; y <= int32_t(s.y) + reach; ++y)
      for (int32_t x = int32_t(s.x) - reach; x <= int32_t(s.x) + reach; ++x)
        if (x >= 1 && y >= 1 && x <= d.nx && y <= d.ny)
          mu[(x - 1) + size_t(d.nx) * (y - 1)] += spot_photons(d, s, x, y);
  return mu;
}

// dark + gain x (the expectation, or a Poisson draw of it).
inline std::vector<int32_t> image_of(const std::vector<double>& mu, int32_t dark, double gain,
                                     std::mt19937* gen = nullptr) {
  std::vector<int32_t> im(mu.size());
  for (size_t i = 0; i < mu.size(); ++i) {
    double k = mu[i];
    if (gen != nullptr) k = std::poisson_distribution<int32_t>(mu[i])(*gen);
    im[i] = dark + static_cast<int32_t>(std::lround(gain * k));
  }
  return im;
}

}  // namespace zirp::test
