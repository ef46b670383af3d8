// Where a diffracted beam from the crystal meets a flat detector segment,
// and how that point moves with the beam and with the segment.
//
// Segment k has unit axes X, Y and normal N (laboratory frame) and its pixel
// (0, 0) at D (mm, from the crystal). With d = D.N, u = S.X/S.N and
// v = S.Y/S.N, the ray along S meets the plane at
//   x = d u - D.X,  y = d v - D.Y
// (mm, along X and Y from pixel (0, 0)). First-order changes:
//   beam S + dS:             dx = d (dS.X - u dS.N)/(S.N)
//   plane shifted by e:      dx = (u N - X).e
//   axes turned about e_j:   dx = d (S.dX - u S.dN)/(S.N) - D.dX + u D.dN,
//                            each axis A moving by e_j x A, D fixed
// and likewise dy with Y and v. Double precision.
#pragma once

#include <cstdint>

#include "lib/small_linalg.hpp"

namespace zirp {

struct SegmentPlane {
  DVec3 ax{}, ay{}, an{};  // X-axis, Y-axis, normal
  DVec3 d{};               // laboratory position of pixel (0, 0), mm
};

struct SegmentPoint {
  double sn = 0.0;          // S.N
  double dn = 0.0;          // D.N, signed distance of the plane, mm
  double u = 0.0, v = 0.0;  // S.X/S.N, S.Y/S.N
  double x = 0.0, y = 0.0;  // mm from pixel (0, 0)
};

// The point of beam `s` on the plane; u, v, x and y stay 0 when S.N = 0.
SegmentPoint segment_point(const SegmentPlane& p, const DVec3& s);

struct PointMove {
  double dx = 0.0, dy = 0.0;
  double dsn = 0.0;  // change of S.N (plane turns only)
};

// The move for a change `ds` of the beam (S.N must not be 0).
PointMove beam_move(const SegmentPlane& p, const SegmentPoint& q, const DVec3& ds);

// The move for a shift of the plane along the vector `e`.
PointMove plane_shift(const SegmentPlane& p, const SegmentPoint& q, const DVec3& e);

// The move for a turn of the segment axes about laboratory axis j (0-based)
// with pixel (0, 0) fixed, for beam `s` (S.N must not be 0).
PointMove plane_turn(const SegmentPlane& p, const SegmentPoint& q, const DVec3& s, int j);

}  // namespace zirp
