// Derivatives of the still construction. The beam turns towards a unit
// normal e (|S0| constant to first order): dZ = r.e, dK = -2 Z dZ. A crystal
// rotation moves r by dr with |r| constant: dZ = dr.S0. A cell parameter
// moves r by dr and changes F by 2 r.dr as well, so H and K both change.
// In every case dR follows from R^2 = H/K, dW from W G = F/2 + Z R, and
// dS = dS0 + dR r + R dr - dW S0 - W dS0.
#include "lib/spot_prediction.hpp"

#include <cmath>

#include "lib/ewald_rotation.hpp"
#include "lib/rotations.hpp"

namespace zirp {
namespace {

DVec3 scaled(const DVec3& v, double f) { return {v[0] * f, v[1] * f, v[2] * f}; }

DVec3 plus(const DVec3& a, const DVec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

// The unit vector along v; false when v has length 0.
bool normalise(DVec3& v) {
  const double len = std::sqrt(dot(v, v));
  if (!(len > 0.0)) return false;
  v = scaled(v, 1.0 / len);
  return true;
}

// e_m x v for the laboratory axis m (0-based).
DVec3 axis_cross(int m, const DVec3& v) {
  switch (m) {
    case 0:
      return {0.0, -v[2], v[1]};
    case 1:
      return {v[2], 0.0, -v[0]};
    default:
      return {-v[1], v[0], 0.0};
  }
}

DMat3 columns(const DVec3& a, const DVec3& b, const DVec3& c) {
  DMat3 m{};
  set_column(m, 0, a);
  set_column(m, 1, b);
  set_column(m, 2, c);
  return m;
}

}  // namespace

int32_t ncs(int32_t ics) {
  static constexpr int32_t kNcs[8] = {6, 4, 4, 3, 2, 2, 2, 1};
  return ics >= 1 && ics <= 8 ? kNcs[ics - 1] : 0;
}

int32_t refprep(std::string_view refine, int32_t ics, const DVec3& s0, const DMat3& bstar,
                RefPrep& out) {
  // Beam normals: e1 is normal to S0 and to its smallest component's axis.
  const double ax = std::abs(s0[0]), ay = std::abs(s0[1]), az = std::abs(s0[2]);
  DVec3 e1;
  if (ay >= ax && ax <= az)
    e1 = {0.0, s0[2], -s0[1]};
  else if (ay <= ax && ay <= az)
    e1 = {-s0[2], 0.0, s0[0]};
  else
    e1 = {s0[1], -s0[0], 0.0};
  DVec3 e2 = cross(s0, e1);
  if (!normalise(e1) || !normalise(e2)) return -1;
  out.ds0 = {e1, e2};

  const DVec3 a = column(bstar, 0), b = column(bstar, 1), c = column(bstar, 2);
  for (int m = 0; m < 3; ++m)
    out.daa[m] = columns(axis_cross(m, a), axis_cross(m, b), axis_cross(m, c));
  for (int p = 3; p < 3 + kMaxCellParameters; ++p) out.daa[p] = DMat3{};
  if (refine.find("CELL") == std::string_view::npos) return 0;
  const int32_t ncell = ncs(ics);

  const DVec3 o{0.0, 0.0, 0.0};
  DMat3* g = &out.daa[3];
  switch (ics) {
    case 1:
      g[0] = columns(a, o, o);
      g[1] = columns(b, a, o);
      g[2] = columns(c, o, a);
      g[3] = columns(o, b, o);
      g[4] = columns(o, c, b);
      g[5] = columns(o, o, c);
      break;
    case 2:
      g[0] = columns(a, o, o);
      g[1] = columns(b, a, o);
      g[2] = columns(o, b, o);
      g[3] = columns(o, o, c);
      break;
    case 3:
      g[0] = columns(a, o, o);
      g[1] = columns(c, o, a);
      g[2] = columns(o, b, o);
      g[3] = columns(o, o, c);
      break;
    case 4:
      g[0] = columns(a, o, o);
      g[1] = columns(o, b, o);
      g[2] = columns(o, o, c);
      break;
    case 5:
    case 7:
      g[0] = columns(a, b, o);
      g[1] = columns(o, o, c);
      break;
    case 6: {
      const DVec3 m = scaled(plus(plus(a, b), c), 1.0 / 3.0);
      const DVec3 mm = scaled(m, -1.0);
      g[0] = columns(plus(a, mm), plus(b, mm), plus(c, mm));
      g[1] = columns(m, m, m);
      break;
    }
    case 8:
      g[0] = columns(a, b, c);
      break;
    default:
      break;
  }
  return ncell;
}

double ewald_distance(const DVec3& s0, const DVec3& r) {
  if (!(dot(r, r) > 0.0)) return kEwaldUnreachable;
  return dlaueqn(s0, r).phi;
}

DMat3 p_ewald(const DVec3& axis, double dphi, const DVec3& h, const DVec3& s0, const DMat3& bstar) {
  if (dphi <= 0.001) return identity3<double>();
  const DVec3 x0 = matvec(bstar, h);
  const DMat3 r1 = drotmat(axis, -0.5 * dphi);
  const DMat3 r2 = drotmat(axis, 0.5 * dphi);
  const double t1 = ewald_distance(s0, matvec(r1, x0));
  const double t2 = ewald_distance(s0, matvec(r2, x0));
  return crossing_rotation(axis, dphi, t1, t2, r1, r2);
}

DMat3 crossing_rotation(const DVec3& axis, double dphi, double v1, double v2, const DMat3& r1,
                        const DMat3& r2) {
  if (v1 * v2 < 0.0) return drotmat(axis, (0.5 - v2 / (v2 - v1)) * dphi);
  return std::abs(v1) < std::abs(v2) ? r1 : r2;
}

int32_t gradients(int32_t ncell, const DVec3& h, const DMat3& rotc, const DMat3& bstar,
                  const RefPrep& prep, const DVec3& s0, BeamDerivatives& ds) {
  const DVec3 r = matvec(rotc, matvec(bstar, h));
  const double f = dot(r, r), g = dot(s0, s0), z = dot(r, s0);
  const double k = f * g - z * z;
  const double hh = (g - 0.25 * f) * f;
  if (hh <= 0.0 || k <= 0.0) {
    ds.fill(DVec3{0.0, 0.0, 0.0});
    return -1;
  }
  const double rr = std::sqrt(hh / k);
  const double w = (0.5 * f + z * rr) / g;
  for (int i = 0; i < 3; ++i) ds[0][i] = s0[i] + rr * r[i] - w * s0[i];

  for (int m = 0; m < 2; ++m) {
    const DVec3& e = prep.ds0[m];
    const double a = dot(r, e);
    const double dr = rr * z * a / k;
    const double dw = (a * rr + z * dr) / g;
    for (int i = 0; i < 3; ++i) ds[1 + m][i] = e[i] + dr * r[i] - w * e[i] - dw * s0[i];
  }

  if (ncell > kMaxCellParameters) return 0;
  for (int p = 0; p < 3 + ncell; ++p) {
    const DVec3 dx = matvec(rotc, matvec(prep.daa[p], h));
    const double dz = dot(dx, s0);
    double dr, dw;
    if (p < 3) {
      dr = rr * z * dz / k;
      dw = (dz * rr + z * dr) / g;
    } else {
      const double a = dot(dx, r);
      dr = 0.5 * rr * ((2.0 * g - f) * a / hh - 2.0 * (g * a - z * dz) / k);
      dw = (dz * rr + a + z * dr) / g;
    }
    for (int i = 0; i < 3; ++i) ds[3 + p][i] = dx[i] + dr * r[i] + (rr - 1.0) * dx[i] - dw * s0[i];
  }
  return 0;
}

}  // namespace zirp
