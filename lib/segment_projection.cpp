// Ray-plane intersection in the segment's own axes and its first-order
// changes; see the header for the formulas.
#include "lib/segment_projection.hpp"

namespace zirp {

SegmentPoint segment_point(const SegmentPlane& p, const DVec3& s) {
  SegmentPoint q;
  q.dn = dot(p.d, p.an);
  q.sn = dot(s, p.an);
  // A ray parallel to the plane has no intersection; sn and dn are already stored, so sn == 0
  // marks the zero x and y as no point.
  if (q.sn == 0.0) return q;
  q.u = dot(s, p.ax) / q.sn;
  q.v = dot(s, p.ay) / q.sn;
  q.x = q.dn * q.u - dot(p.d, p.ax);
  q.y = q.dn * q.v - dot(p.d, p.ay);
  return q;
}

// Quotient rule on u and v; D.N and D.X are constant because the plane stays put.
PointMove beam_move(const SegmentPlane& p, const SegmentPoint& q, const DVec3& ds) {
  const double g = q.dn / q.sn;
  const double dsn = dot(ds, p.an);
  return {g * (dot(ds, p.ax) - q.u * dsn), g * (dot(ds, p.ay) - q.v * dsn), 0.0};
}

// Moving D by e changes D.N by e.N and D.X by e.X, while u and v depend on the beam and axes
// alone.
PointMove plane_shift(const SegmentPlane& p, const SegmentPoint& q, const DVec3& e) {
  DVec3 px{}, py{};
  for (int i = 0; i < 3; ++i) {
    px[i] = q.u * p.an[i] - p.ax[i];
    py[i] = q.v * p.an[i] - p.ay[i];
  }
  return {dot(px, e), dot(py, e), 0.0};
}

// Here q must come from segment_point with the same p and s, and j must be 0, 1 or 2, as it
// indexes unit unchecked.
PointMove plane_turn(const SegmentPlane& p, const SegmentPoint& q, const DVec3& s, int j) {
  DVec3 unit{0.0, 0.0, 0.0};
  unit[j] = 1.0;
  const DVec3 dax = cross(unit, p.ax), day = cross(unit, p.ay), dan = cross(unit, p.an);
  const double dsn = dot(s, dan), ddn = dot(p.d, dan);
  return {q.dn * (dot(s, dax) - q.u * dsn) / q.sn - dot(p.d, dax) + q.u * ddn,
          q.dn * (dot(s, day) - q.v * dsn) / q.sn - dot(p.d, day) + q.v * ddn, dsn};
}

}  // namespace zirp
