// Independent lattices and still images for the indexing tests: the
// conventional cell in a chosen orientation, the published centring
// translations and reflection conditions of P, C, I, F and R (hexagonal
// axes, obverse) lattices, the spot pattern of one still image on a flat
// detector (reflections within a shell of the Ewald sphere turned onto it,
// detector positions with Gaussian noise, some spots dropped, random false
// spots added), and tests on found bases: integral change of basis, its
// determinant and the rotation left over. Double precision; nothing here
// calls the indexing code.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include "../lib/diffraction_fixture.hpp"
#include "lib/small_linalg.hpp"

namespace zirp::test {

enum class Centring { P, C, I, F, R };

// Centring translations of the conventional cell (International Tables).
inline std::vector<V3> centring_translations(Centring c) {
  switch (c) {
    case Centring::P: return {{0, 0, 0}};
    case Centring::C: return {{0, 0, 0}, {0.5, 0.5, 0}};
    case Centring::I: return {{0, 0, 0}, {0.5, 0.5, 0.5}};
    case Centring::F: return {{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
    case Centring::R: return {{0, 0, 0}, {2.0 / 3, 1.0 / 3, 1.0 / 3}, {1.0 / 3, 2.0 / 3, 2.0 / 3}};
  }
  return {};
}

// Reflection condition of the centring (general reflections hkl).
inline bool allowed(Centring c, int h, int k, int l) {
  switch (c) {
    case Centring::P: return true;
    case Centring::C: return (h + k) % 2 == 0;
    case Centring::I: return (h + k + l) % 2 == 0;
    case Centring::F: return (h + k) % 2 == 0 && (k + l) % 2 == 0;
    case Centring::R: return ((-h + k + l) % 3 + 3) % 3 == 0;
  }
  return false;
}

inline double det3d(const M3& m) {
  return dotp(col(m, 0), crossp(col(m, 1), col(m, 2)));
}

// Inverse of a column-major 3x3 matrix.
inline M3 inverse(const M3& m) {
  const V3 a = col(m, 0), b = col(m, 1), c = col(m, 2);
  const double d = det3d(m);
  const V3 r0 = mul(1 / d, crossp(b, c)), r1 = mul(1 / d, crossp(c, a)), r2 = mul(1 / d, crossp(a, b));
  // rows r0, r1, r2
  return {r0[0], r1[0], r2[0], r0[1], r1[1], r2[1], r0[2], r1[2], r2[2]};
}

inline M3 transpose(const M3& m) { return {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]}; }

// A crystal: conventional cell, centring and orientation.
struct Crystal {
  std::array<double, 6> cell{};
  Centring centring = Centring::P;
  M3 rot = from_cols({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  // Real axes a, b, c as columns, laboratory frame.
  M3 real() const { return compose(rot, standard_basis(cell)); }
  // Reciprocal axes a*, b*, c* as columns.
  M3 reciprocal() const { return transpose(inverse(real())); }
  V3 rvec(int h, int k, int l) const { return times(reciprocal(), {double(h), double(k), double(l)}); }
};

inline Mat3 to_float(const M3& m) {
  Mat3 f;
  for (int i = 0; i < 9; ++i) f[i] = static_cast<float>(m[i]);
  return f;
}
inline M3 to_double(const Mat3& m) {
  M3 d;
  for (int i = 0; i < 9; ++i) d[i] = m[i];
  return d;
}
inline Vec3 to_float(const V3& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// Flat detector normal to the beam (beam along +z), axes along x and y.
struct Detector {
  double lambda = 1.0;   // Angstrom
  double dist = 100.0;   // mm
  double pixel = 0.1;    // mm
  int nx = 1000, ny = 1000;
  double orgx = 500.0, orgy = 500.0;  // foot of the perpendicular, pixels
  V3 s0() const { return {0, 0, 1.0 / lambda}; }
  // Spot vector of a pixel position.
  V3 vector_of(double x, double y) const {
    const V3 p{(x - orgx) * pixel, (y - orgy) * pixel, dist};
    return sub(mul(1.0 / (norm(p) * lambda), p), s0());
  }
  // Pixel where the diffracted beam s meets the detector.
  std::optional<std::array<double, 2>> pixel_of(const V3& s) const {
    const auto ab = ray_plane(s, {-orgx * pixel, -orgy * pixel, dist}, {1, 0, 0}, {0, 1, 0});
    if (!ab) return std::nullopt;
    return std::array<double, 2>{(*ab)[0] / pixel, (*ab)[1] / pixel};
  }
  // Angle of one pixel over the wavelength: a pixel in 1/Angstrom.
  double pixel_reciprocal() const { return pixel / dist / lambda; }
};

// The reciprocal resolution (1/Angstrom) at the farthest corner of a flat
// detector normal to the beam (any type with lambda, dist, pixel, nx, ny,
// orgx, orgy).
template <class Flat>
double corner_resolution(const Flat& d) {
  const double corner =
      std::hypot(std::max(d.orgx, d.nx - d.orgx), std::max(d.orgy, d.ny - d.orgy)) * d.pixel;
  return 2.0 * std::sin(0.5 * std::atan2(corner, d.dist)) / d.lambda;
}

// Calls visit(h, k, l, r) for every lattice point of `xt` other than the
// origin that its centring allows, r its reciprocal vector, over the index
// range that reaches reciprocal length `qmax` along each axis.
template <class Visit>
void for_each_lattice_point(const Crystal& xt, double qmax, Visit&& visit) {
  const M3 rb = xt.reciprocal();
  std::array<int, 3> hm;
  for (int i = 0; i < 3; ++i) hm[i] = static_cast<int>(std::ceil(qmax * norm(col(xt.real(), i))));
  for (int h = -hm[0]; h <= hm[0]; ++h)
    for (int k = -hm[1]; k <= hm[1]; ++k)
      for (int l = -hm[2]; l <= hm[2]; ++l) {
        if ((h == 0 && k == 0 && l == 0) || !allowed(xt.centring, h, k, l)) continue;
        visit(h, k, l, times(rb, {double(h), double(k), double(l)}));
      }
}

struct SimSpot {
  double x = 0, y = 0;            // pixels
  V3 v{};                         // spot vector from (x, y)
  std::array<int, 3> hkl{};       // true conventional triple; 0 for a false spot
  bool lattice = false;
  double tau_dist = 0;            // distance of the lattice point from the sphere
};

struct StillOptions {
  double shell = 6e-4;       // reflections within this distance of the sphere (1/A)
  double noise = 0.3;        // pixels, Gaussian per coordinate
  double drop = 0.1;         // fraction of reflections dropped
  double false_frac = 0.1;   // false spots per reflection kept
  unsigned seed = 1;
};

// The still image of `xt` on `det`, spots in random order.
inline std::vector<SimSpot> simulate_still(const Crystal& xt, const Detector& det,
                                           const StillOptions& o) {
  std::mt19937 rng(o.seed);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  std::normal_distribution<double> gauss(0.0, 1.0);
  const V3 s0 = det.s0();
  const double g = norm(s0);
  std::vector<SimSpot> spots;
  for_each_lattice_point(xt, corner_resolution(det) + o.shell,
                         [&](int h, int k, int l, const V3& r) {
                           if (norm(r) > 1.0) return;
                           const double d = norm(add(s0, r)) - g;
                           if (std::fabs(d) > o.shell) return;
                           const auto st = still_construction(s0, r);
                           if (!st) return;
                           const auto px = det.pixel_of(st->s);
                           if (!px) return;
                           if ((*px)[0] < 1 || (*px)[0] > det.nx - 1 || (*px)[1] < 1 ||
                               (*px)[1] > det.ny - 1)
                             return;
                           if (uni(rng) < o.drop) return;
                           SimSpot s;
                           s.x = (*px)[0] + o.noise * gauss(rng);
                           s.y = (*px)[1] + o.noise * gauss(rng);
                           s.hkl = {h, k, l};
                           s.lattice = true;
                           s.tau_dist = d;
                           spots.push_back(s);
                         });
  const size_t nfalse = static_cast<size_t>(std::lround(o.false_frac * double(spots.size())));
  for (size_t i = 0; i < nfalse; ++i) {
    SimSpot s;
    s.x = 1 + uni(rng) * (det.nx - 2);
    s.y = 1 + uni(rng) * (det.ny - 2);
    spots.push_back(s);
  }
  std::shuffle(spots.begin(), spots.end(), rng);
  for (SimSpot& s : spots) s.v = det.vector_of(s.x, s.y);
  return spots;
}

inline std::vector<Vec3> spot_vectors(const std::vector<SimSpot>& spots) {
  std::vector<Vec3> v;
  for (const SimSpot& s : spots) v.push_back(to_float(s.v));
  return v;
}

// Coordinates of the rows of `real_rows` (real-space axes as rows, lab
// frame) in the conventional cell of `xt`: row i holds the fractional
// coordinates of found axis i.
inline M3 fractional_rows(const Crystal& xt, const M3& real_rows) {
  const M3 rec = xt.reciprocal();  // columns a*, b*, c*
  M3 f;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const V3 axis{real_rows[i], real_rows[i + 3], real_rows[i + 6]};
      f[i + 3 * j] = dotp(axis, col(rec, j));
    }
  return f;
}

// The rows of `real_rows` (real-space axes, lab frame) moved to the nearest
// vectors of the centred lattice, or nothing when a row lies farther than
// `tol` (fractional units) from every lattice vector.
inline std::optional<M3> snap_to_lattice(const Crystal& xt, const M3& real_rows, double tol) {
  const M3 f = fractional_rows(xt, real_rows);
  const M3 a = xt.real();
  M3 out{};
  for (int i = 0; i < 3; ++i) {
    bool on = false;
    for (const V3& t : centring_translations(xt.centring)) {
      V3 snapped;
      bool all = true;
      for (int j = 0; j < 3; ++j) {
        const double x = f[i + 3 * j] - t[j];
        snapped[j] = std::round(x) + t[j];
        all = all && std::fabs(x - std::round(x)) <= tol;
      }
      if (!all) continue;
      on = true;
      const V3 v = times(a, snapped);
      for (int x = 0; x < 3; ++x) out[i + 3 * x] = v[x];
      break;
    }
    if (!on) return std::nullopt;
  }
  return out;
}

inline bool rows_on_lattice(const Crystal& xt, const M3& real_rows, double tol) {
  return snap_to_lattice(xt, real_rows, tol).has_value();
}

// Number of lattice points per conventional cell.
inline int lattice_points(Centring c) { return static_cast<int>(centring_translations(c).size()); }

// Lengths of the three shortest independent lattice vectors (successive
// minima), by enumeration over the centred lattice.
inline std::array<double, 3> successive_minima(const Crystal& xt, int range = 3) {
  std::vector<V3> vs;
  const M3 a = xt.real();
  for (const V3& t : centring_translations(xt.centring))
    for (int i = -range; i <= range; ++i)
      for (int j = -range; j <= range; ++j)
        for (int k = -range; k <= range; ++k) {
          const V3 f{i + t[0], j + t[1], k + t[2]};
          const V3 v = times(a, f);
          if (norm(v) > 1e-9) vs.push_back(v);
        }
  std::sort(vs.begin(), vs.end(), [](const V3& x, const V3& y) { return norm(x) < norm(y); });
  std::vector<V3> basis;
  for (const V3& v : vs) {
    if (basis.size() == 0) {
      basis.push_back(v);
    } else if (basis.size() == 1) {
      if (norm(crossp(basis[0], v)) > 1e-6 * norm(v) * norm(basis[0])) basis.push_back(v);
    } else if (std::fabs(dotp(v, crossp(basis[0], basis[1]))) > 1e-6 * norm(v) * norm(basis[0]) * norm(basis[1])) {
      basis.push_back(v);
      break;
    }
  }
  return {norm(basis[0]), norm(basis[1]), norm(basis[2])};
}

// Sorted lengths of the rows of a real basis.
inline std::array<double, 3> row_lengths(const M3& rows) {
  std::array<double, 3> l;
  for (int i = 0; i < 3; ++i) l[i] = norm(V3{rows[i], rows[i + 3], rows[i + 6]});
  std::sort(l.begin(), l.end());
  return l;
}

// Rows of a matrix as a column-major matrix of those rows (a, b, c).
inline V3 row_of(const M3& m, int i) { return {m[i], m[i + 3], m[i + 6]}; }

// Angle (degrees) of the rotation Q that best turns the basis `ref` (rows)
// onto `found` (rows): found ~ ref Q^T; from the polar part of ref^-1 found.
inline double residual_rotation_deg(const M3& ref_rows, const M3& found_rows) {
  // With rows, a basis matrix F = R Q^T; M = R^-1 F ~ Q^T.
  const M3 m = compose(inverse(ref_rows), found_rows);
  // trace of the nearest rotation ~ trace of m for small distortions
  const double tr = m[0] + m[4] + m[8];
  const double c = std::clamp((tr - 1.0) / 2.0, -1.0, 1.0);
  return std::acos(c) * 180.0 / M_PI;
}

}  // namespace zirp::test
