// Still-image reflection model; see still_model.hpp for the model.
//
// Derivatives: every parameter that moves the diffracted beam S (beam
// turns, crystal turns, cell parameters) gets dS from `gradients` at ROT;
// then
//   dx, dy                by segment_projection.hpp;
//   d ln Q1  still:       -(dX.d dX)/sigma^2;
//            range:       (exp(-t2^2) dt2 - exp(-t1^2) dt1)/(sqrt(pi) Q1);
//   d ln Q2  still:       -((S x S0).d(S x S0))/|S x S0|^2,
//            range:       -(AXIS.d(S x S0))/(AXIS.(S x S0));
//   d ln Q3               the change of c1, c2 with P1, P2, S and S0;
//   d ln Q4 + d ln Q5     (AIR |d| - s) sign(S.N) |S0|/(S.N)^2 d(S.N), where
//                         s = SENSOR exp(-a)/(1 - exp(-a)) (a < 15), 0
//                         (a >= 15), |S.N|/|S0| (SENSOR <= 0.001);
//   d ln Q6  cell only:   2 B-FACTOR (x0.dx0).
// The offset t at an end of the range is written through the angle
// tau = alpha' - alpha between r (at angle alpha from S0) and its place on
// the sphere r' (at alpha', cos alpha' = -|r|/(2|S0|)):
//   t = sqrt(2F) sin(tau/2)/sigma,  F = |x0|^2, sin(tau/2) = t sigma/sqrt(2F),
//   dt = (sqrt 2/sigma) (dF sin(tau/2)/(2 sqrt F) + sqrt F cos(tau/2) dtau/2),
//   dtau = dF/(4 sqrt H) + (dZ - Z dF/(2F))/sqrt K,
// with Z = S0.r, K = F G - Z^2, H = (G - F/4) F, G = |S0|^2. This equals
// (dX.d dX)/(2 sigma^2 t) but needs neither the division by t nor the
// direction of dX, which is only rounding for a reflection that lies on the
// sphere at an end of the range (t = 0).
#include "lib/still_model.hpp"

#include <algorithm>
#include <cmath>

#include "lib/fatal.hpp"
#include "lib/refinement_vector.hpp"
#include "lib/rotations.hpp"
#include "lib/segment_projection.hpp"

namespace zirp {
namespace {

constexpr double kSqrtPi = 1.7724538509055160273;
constexpr double kSqrt2 = 1.4142135623730950488;

void put3f(std::span<double> v, int32_t at, const Vec3& x) {
  for (int i = 0; i < 3; ++i) v[at + i] = x[i];
}

// The still construction of r = ROT x0 (|r|^2 = f, |S0|^2 = g,
// h = (g - f/4) f > 0). False when K <= 0.
struct OnSphere {
  DVec3 s{};   // diffracted beam
  DVec3 dx{};  // S - S0 - r
  double z = 0.0, k = 0.0;
};

bool on_sphere(const DVec3& s0, const DVec3& r, double f, double g, double h, OnSphere& out) {
  out.z = dot(s0, r);
  out.k = f * g - out.z * out.z;
  if (out.k <= 0.0) return false;
  const double rr = std::sqrt(h / out.k);
  const double w = (0.5 * f + out.z * rr) / g;
  for (int i = 0; i < 3; ++i) {
    out.s[i] = rr * r[i] + (1.0 - w) * s0[i];
    out.dx[i] = out.s[i] - s0[i] - r[i];
  }
  return true;
}

// One end of the rotation range.
struct RangeEnd {
  DMat3 rot{};
  DVec3 r{};
  double z = 0.0;
  double sqrt_k = 0.0;
  double t = 0.0;      // reduced Ewald offset
  double sin_h = 0.0;  // sin(tau/2), cos(tau/2)
  double cos_h = 0.0;
};

bool range_end(const DVec3& axis, double phi, const DVec3& x0, const DVec3& s0, double f, double g,
               double h, double sigma, RangeEnd& e) {
  e.rot = drotmat(axis, phi);
  e.r = matvec(e.rot, x0);
  OnSphere o;
  if (!on_sphere(s0, e.r, f, g, h, o)) return false;
  e.z = o.z;
  e.sqrt_k = std::sqrt(o.k);
  // |dX| with the sign of |S0 + r|^2 - |S0|^2 (positive outside the sphere).
  const double len = std::sqrt(dot(o.dx, o.dx));
  const double chord = f + 2.0 * o.z >= 0.0 ? len : -len;
  e.t = chord / (sigma * kSqrt2);
  e.sin_h = 0.5 * chord / std::sqrt(f);
  e.cos_h = std::sqrt(std::max(0.0, 1.0 - e.sin_h * e.sin_h));
  return true;
}

// Change of a polarisation term c = (P.S)^2/(G |P|^2).
double dpol(const DVec3& p, double psq, const DVec3& s, double g, const DVec3& dp,
            const DVec3& ds) {
  const double ps = dot(p, s);
  return 2.0 * ps / (g * psq) * (dot(dp, s) + dot(p, ds) - ps * dot(p, dp) / psq);
}

// Everything the derivatives of one reflection need.
struct Reflection {
  DVec3 s0{}, s{}, x0{}, cross{}, axis{};
  double f = 0.0, g = 0.0, sqrt_f = 0.0, sqrt_h = 0.0, sigma = 0.0;
  bool still = true;
  OnSphere at;  // at ROT
  RangeEnd end[2];
  double q1 = 0.0, cc = 0.0, axis_cross = 0.0;
  bool polarised = false;
  DVec3 polpla{}, p1{}, p2{};
  double pol = 0.0, p1sq = 0.0, p2sq = 0.0, q3 = 0.0;
  double absorb = 0.0;  // d ln(Q4 Q5)/d(S.N)
  SegmentPlane plane;
  SegmentPoint point;
};

// d t at end e for the changes df of |x0|^2 and dz of S0.r there.
double end_dt(const Reflection& m, const RangeEnd& e, double df, double dz) {
  const double dtau = df / (4.0 * m.sqrt_h) + (dz - e.z * df / (2.0 * m.f)) / e.sqrt_k;
  return kSqrt2 / m.sigma * (df * e.sin_h / (2.0 * m.sqrt_f) + m.sqrt_f * e.cos_h * 0.5 * dtau);
}

// d ln Q1 of a rotation range from the end changes.
double range_dlnq1(const Reflection& m, double dt1, double dt2) {
  const double t1 = m.end[0].t, t2 = m.end[1].t;
  return (std::exp(-t2 * t2) * dt2 - std::exp(-t1 * t1) * dt1) / (kSqrtPi * m.q1);
}

// Position and d ln(Q2 Q3 Q4 Q5) for a change ds of S and ds0 of S0.
struct Moved {
  double dx = 0.0, dy = 0.0, dlnq = 0.0;
};

Moved moved(const Reflection& m, const DVec3& ds, const DVec3& ds0) {
  Moved out;
  const PointMove pm = beam_move(m.plane, m.point, ds);
  out.dx = pm.dx;
  out.dy = pm.dy;
  const DVec3 a = cross(ds, m.s0), b = cross(m.s, ds0);
  const DVec3 dcross{a[0] + b[0], a[1] + b[1], a[2] + b[2]};
  out.dlnq = m.still ? -dot(m.cross, dcross) / m.cc : -dot(m.axis, dcross) / m.axis_cross;

  DVec3 dp1 = cross(ds0, m.polarised ? m.polpla : m.s);
  if (!m.polarised) {
    const DVec3 c = cross(m.s0, ds);
    for (int i = 0; i < 3; ++i) dp1[i] += c[i];
  }
  const DVec3 c1 = cross(dp1, m.s0), c2 = cross(m.p1, ds0);
  const DVec3 dp2{c1[0] + c2[0], c1[1] + c2[1], c1[2] + c2[2]};
  const double dq3 = -m.pol * dpol(m.p1, m.p1sq, m.s, m.g, dp1, ds) -
                     (1.0 - m.pol) * dpol(m.p2, m.p2sq, m.s, m.g, dp2, ds);
  out.dlnq += dq3 / m.q3 + m.absorb * dot(ds, m.plane.an);
  return out;
}

DVec3 minus(const DVec3& a, const DVec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// Rows 1..21 of the derivative table (ln Q in column 2, multiplied by Q by
// the caller).
void derivatives(const Reflection& m, const DVec3& hkl, int32_t ncelld, const DMat3& rot,
                 const DMat3& bstar, const RefPrep& prep, double bfactor, double scale,
                 int32_t ldder, std::span<double> der) {
  auto at = [&](int32_t row, int col) -> double& { return der[row + ldder * col]; };
  at(DerRows::scale, 2) = 1.0 / scale;
  at(DerRows::bfactor, 2) = m.f;
  double dsigma;  // d ln Q1 / d sigma
  if (m.still) {
    const double e = std::min(dot(m.at.dx, m.at.dx) / (2.0 * m.sigma * m.sigma), 300.0);
    dsigma = (2.0 * e - 1.0) / m.sigma;
  } else {
    const double t1 = m.end[0].t, t2 = m.end[1].t;
    dsigma = (t1 * std::exp(-t1 * t1) - t2 * std::exp(-t2 * t2)) / (kSqrtPi * m.sigma * m.q1);
  }
  at(DerRows::mosaicity, 2) = dsigma;
  at(DerRows::mosaicity + 1, 2) = m.sqrt_f * dsigma;

  BeamDerivatives ds;
  gradients(ncelld, hkl, rot, bstar, prep, m.s0, ds);
  const DVec3 zero{0.0, 0.0, 0.0};
  for (int32_t p = 0; p < 5 + ncelld; ++p) {
    const bool beam = p < 2;
    const DVec3& dsp = ds[1 + p];
    const DVec3 ds0 = beam ? prep.ds0[p] : zero;
    const DVec3 dx0 = beam ? zero : matvec(prep.daa[p - 2], hkl);
    Moved mv = moved(m, dsp, ds0);
    if (m.still) {
      // dX = S - S0 - r with r = x0 for a still.
      const DVec3 ddx = minus(minus(dsp, ds0), dx0);
      mv.dlnq -= dot(m.at.dx, ddx) / (m.sigma * m.sigma);
    } else {
      const double df = 2.0 * dot(m.x0, dx0);
      double dt[2];
      for (int i = 0; i < 2; ++i) {
        const RangeEnd& e = m.end[i];
        const double dz = beam ? dot(e.r, ds0) : dot(m.s0, matvec(e.rot, dx0));
        dt[i] = end_dt(m, e, df, dz);
      }
      mv.dlnq += range_dlnq1(m, dt[0], dt[1]);
    }
    if (p >= 5) mv.dlnq += 2.0 * bfactor * dot(m.x0, dx0);
    const int32_t row = DerRows::beam + p;
    at(row, 0) = mv.dx;
    at(row, 1) = mv.dy;
    at(row, 2) = mv.dlnq;
  }

  for (int j = 0; j < 3; ++j) {
    DVec3 e{0.0, 0.0, 0.0};
    e[j] = 1.0;
    const PointMove sh = plane_shift(m.plane, m.point, e);
    at(DerRows::shift + j, 0) = sh.dx;
    at(DerRows::shift + j, 1) = sh.dy;
    const PointMove tu = plane_turn(m.plane, m.point, m.s, j);
    at(DerRows::turn + j, 0) = tu.dx;
    at(DerRows::turn + j, 1) = tu.dy;
    at(DerRows::turn + j, 2) = m.absorb * tu.dsn;
  }
}

int32_t segments_of(std::size_t size) {
  if (size < 43 || (size - 43) % 17 != 0)
    internal_error(" ARRAY SIZES DO NOT MATCH IN \"REFI_GRAD\"");
  return static_cast<int32_t>((size - 43) / 17);
}

}  // namespace

int32_t setparm(float pol, const Vec3& polpla, std::span<const float, DifparmLayout::size> difparm,
                float qx, float qy, const DetectorPlacement& detector,
                std::span<const DetectorSegment> segments, std::span<double> predparm) {
  const float orgx = detector.ORGX, orgy = detector.ORGY;
  const Mat3& ed = detector.ED;
  const PredparmLayout lay{static_cast<int32_t>(segments.size())};
  if (predparm.size() != static_cast<std::size_t>(lay.size()))
    internal_error(" ARRAY SIZES DO NOT MATCH IN \"SETPARM\"");
  std::fill(predparm.begin(), predparm.end(), 0.0);
  using D = DifparmLayout;
  using P = PredparmLayout;

  const float plen = std::sqrt(dot(polpla, polpla));
  if (plen < 0.1f) {
    predparm[P::pol] = 0.5;
  } else {
    put3f(predparm, P::polpla, {polpla[0] / plen, polpla[1] / plen, polpla[2] / plen});
    predparm[P::pol] = pol;
  }
  predparm[P::air] = difparm[D::air];
  predparm[P::sensor] = difparm[D::sensor];
  const Vec3 rotax{difparm[D::rotax], difparm[D::rotax + 1], difparm[D::rotax + 2]};
  const float range = std::sqrt(dot(rotax, rotax));
  if (range > 1e-4f) {
    predparm[P::dphi] = range;
    put3f(predparm, P::axis, {rotax[0] / range, rotax[1] / range, rotax[2] / range});
  }
  for (int i = 0; i < 3; ++i) predparm[P::s0 + i] = difparm[D::s0 + i];

  const Vec3 a{difparm[D::basis], difparm[D::basis + 1], difparm[D::basis + 2]};
  const Vec3 b{difparm[D::basis + 3], difparm[D::basis + 4], difparm[D::basis + 5]};
  const Vec3 c{difparm[D::basis + 6], difparm[D::basis + 7], difparm[D::basis + 8]};
  const Vec3 bc = cross(b, c), ca = cross(c, a), ab = cross(a, b);
  const float det = dot(a, bc);
  if (det <= 0.0f) return -1;
  for (int i = 0; i < 3; ++i) {
    predparm[P::bstar + i] = bc[i] / det;
    predparm[P::bstar + 3 + i] = ca[i] / det;
    predparm[P::bstar + 6 + i] = ab[i] / det;
  }
  predparm[P::mosaicity] = difparm[D::mosaicity];
  predparm[P::mosaicity + 1] = difparm[D::mosaicity + 1];
  predparm[P::bfactor] = difparm[D::bfactor];
  predparm[P::scale] = difparm[D::scale];
  predparm[P::qx] = qx;
  predparm[P::qy] = qy;

  const Vec3 ex = column(ed, 0), ey = column(ed, 1), en = column(ed, 2);
  Vec3 d0{};
  for (int i = 0; i < 3; ++i)
    d0[i] = detector.F * en[i] - (orgx * qx) * ex[i] - (orgy * qy) * ey[i];
  put3f(predparm, P::d0, d0);
  for (int i = 0; i < 9; ++i) predparm[P::ed + i] = ed[i];
  for (int32_t k = 0; k < lay.nseg; ++k) {
    const DetectorSegment& s = segments[k];
    const Mat3 axes = matmul(ed, s.eds);
    const Vec3 sx = column(axes, 0), sy = column(axes, 1), sn = column(axes, 2);
    Vec3 o{};
    for (int i = 0; i < 3; ++i)
      o[i] = s.fs * sn[i] - (s.orgxs * qx) * sx[i] - (s.orgys * qy) * sy[i];
    for (int i = 0; i < 9; ++i) predparm[lay.seg_axes(k) + i] = axes[i];
    put3f(predparm, lay.seg_offset(k), o);
  }
  return 0;
}

int32_t refi_grad(const DVec3& hkl, int32_t iseg, int32_t ncelld, std::span<const double> predparm,
                  const RefPrep& prep, int32_t ldder, std::span<double> der, StillPrediction& out) {
  using P = PredparmLayout;
  const PredparmLayout lay{segments_of(predparm.size())};
  if (ldder < 1 || der.size() < 3 * static_cast<std::size_t>(ldder) ||
      (ncelld >= 0 && (ldder < DerRows::count || ncelld > kMaxCellParameters)))
    internal_error(" ARRAY SIZES DO NOT MATCH IN \"REFI_GRAD\"");
  std::fill(der.begin(), der.begin() + 3 * ldder, 0.0);
  out = StillPrediction{};
  if (iseg < 1 || iseg > lay.nseg) return kStillBadSegment;

  const double mos1 = predparm[P::mosaicity], mos2 = predparm[P::mosaicity + 1];
  if (mos1 <= 1e-10 || mos2 < 0.0) return kStillBadMosaicity;
  const double scale = predparm[P::scale];
  if (scale <= 0.0) return kStillBadScale;

  Reflection m;
  m.s0 = get3(predparm, P::s0);
  m.g = dot(m.s0, m.s0);
  if (std::sqrt(m.g) < 1e-10) return kStillNoBeam;
  const DMat3 bstar = get33(predparm, P::bstar);
  m.x0 = matvec(bstar, hkl);
  m.f = dot(m.x0, m.x0);
  const double h = (m.g - 0.25 * m.f) * m.f;
  if (h <= 0.0) return kStillUnreachable;
  m.sqrt_f = std::sqrt(m.f);
  m.sqrt_h = std::sqrt(h);
  m.sigma = mos1 + mos2 * m.sqrt_f;

  // Crystal rotation.
  const double dphi = predparm[P::dphi];
  m.still = dphi <= 0.001;
  DMat3 rot = identity3<double>();
  if (!m.still) {
    m.axis = get3(predparm, P::axis);
    if (!range_end(m.axis, -0.5 * dphi, m.x0, m.s0, m.f, m.g, h, m.sigma, m.end[0]))
      return kStillFirstEnd;
    if (!range_end(m.axis, 0.5 * dphi, m.x0, m.s0, m.f, m.g, h, m.sigma, m.end[1]))
      return kStillSecondEnd;
    rot = crossing_rotation(m.axis, dphi, m.end[0].t, m.end[1].t, m.end[0].rot, m.end[1].rot);
  }
  if (!on_sphere(m.s0, matvec(rot, m.x0), m.f, m.g, h, m.at)) return kStillUnreachable;
  m.s = m.at.s;

  // Projection on the segment.
  const int32_t k = iseg - 1;
  m.plane.ax = get3(predparm, lay.seg_axes(k));
  m.plane.ay = get3(predparm, lay.seg_axes(k) + 3);
  m.plane.an = get3(predparm, lay.seg_axes(k) + 6);
  const DVec3 d0 = get3(predparm, P::d0), ok = get3(predparm, lay.seg_offset(k));
  m.plane.d = {d0[0] + ok[0], d0[1] + ok[1], d0[2] + ok[2]};
  m.point = segment_point(m.plane, m.s);
  if (std::abs(m.point.sn) < 1e-10) return kStillNoBeam;

  m.cross = cross(m.s, m.s0);
  m.cc = dot(m.cross, m.cross);
  if (m.cc <= 0.0) return kStillBackscatter;

  // Recorded fraction and Lorentz factor.
  auto& q = out.factors;
  if (m.still) {
    const double e = std::min(dot(m.at.dx, m.at.dx) / (2.0 * m.sigma * m.sigma), 300.0);
    out.pfrac = std::exp(-e);
    m.q1 = out.pfrac / (m.sigma * kSqrt2 * kSqrtPi);
    out.zeta = 1.0;
    q[0] = m.q1;
  } else {
    const double t1 = m.end[0].t, t2 = m.end[1].t;
    m.q1 = 0.5 * (std::erf(t2) - std::erf(t1));
    // A reflection that does not move relative to the sphere (on the
    // rotation axis) has t1 = t2 and no recorded fraction.
    const double centred = std::erf(0.5 * (t2 - t1));
    out.pfrac = centred != 0.0 ? m.q1 / centred : 0.0;
    m.axis_cross = dot(m.axis, m.cross);
    out.zeta = std::abs(m.axis_cross) / std::sqrt(m.cc);
    q[0] = m.q1;
    if (out.zeta < double(0.05f)) return kStillNearAxis;
  }
  q[1] = m.still ? m.g / std::sqrt(m.cc) : m.g / std::abs(m.axis_cross);

  // Polarisation.
  m.polpla = get3(predparm, P::polpla);
  m.pol = predparm[P::pol];
  m.polarised = dot(m.polpla, m.polpla) >= 0.001;
  m.p1 = cross(m.s0, m.polarised ? m.polpla : m.s);
  m.p1sq = dot(m.p1, m.p1);
  if (m.p1sq == 0.0) return kStillPolarisation1;
  const double c1 = dot(m.p1, m.s) * dot(m.p1, m.s) / (m.g * m.p1sq);
  m.p2 = cross(m.p1, m.s0);
  m.p2sq = dot(m.p2, m.p2);
  if (m.p2sq == 0.0) return kStillPolarisation2;
  const double c2 = dot(m.p2, m.s) * dot(m.p2, m.s) / (m.g * m.p2sq);
  m.q3 = 1.0 - m.pol * c1 - (1.0 - m.pol) * c2;
  q[2] = m.q3;

  // Air and sensor absorption.
  const double len0 = std::sqrt(m.g);
  const double sn = m.point.sn, asn = std::abs(sn);
  const double air = predparm[P::air];
  const double ea = std::abs(air * m.point.dn * len0 / asn);
  if (ea > 30.0) return kStillAirAbsorption;
  q[3] = std::exp(-ea);
  const double sensor = predparm[P::sensor];
  const double obliquity = len0 / asn;
  double s_term;
  if (sensor <= 0.001) {
    q[4] = obliquity;
    s_term = asn / len0;
  } else {
    const double a = std::abs(sensor * obliquity);
    if (a >= 15.0) {
      q[4] = 1.0;
      s_term = 0.0;
    } else {
      q[4] = (1.0 - std::exp(-a)) / (1.0 - std::exp(-std::abs(sensor)));
      s_term = sensor * std::exp(-a) / (1.0 - std::exp(-a));
    }
  }
  m.absorb = (air * std::abs(m.point.dn) - s_term) * (sn < 0.0 ? -1.0 : 1.0) * len0 / (sn * sn);

  // Scale and B-factor.
  const double bfactor = predparm[P::bfactor];
  if (std::abs(bfactor * m.f) > 30.0) return kStillBFactor;
  q[5] = scale * std::exp(bfactor * m.f);

  const double qq = std::abs(q[0] * q[1] * q[2] * q[3] * q[4] * q[5]);
  der[0] = m.point.x;
  der[ldder] = m.point.y;
  der[2 * ldder] = qq;
  if (qq < 1e-10) return kStillTooWeak;
  if (ncelld < 0) return kStillOk;

  derivatives(m, hkl, ncelld, rot, bstar, prep, bfactor, scale, ldder, der);
  for (int32_t row = 1; row < ldder; ++row) der[row + 2 * ldder] *= qq;
  return kStillOk;
}

}  // namespace zirp
