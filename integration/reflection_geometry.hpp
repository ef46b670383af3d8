// Reflection geometry of the integration: the frame of a rotation axis and
// the beam, a reciprocal-lattice vector turned about the axis into the
// diffraction condition, the predicted detector position of a reflection
// on a still image with its local frame, and the two in-plane axes of that
// frame.
//
// Vectors are single precision in the laboratory frame: the beam wave
// vector S0 (length 1/lambda) and reciprocal-lattice vectors in 1/Angstrom,
// detector distances and pixel sizes in mm, positions in pixels, angles in
// degrees (57.29578 per radian). Frames are 3x3 column-major matrices.
// Statuses: 0 success, -1 failure. Re-entrant.
#pragma once

#include "lib/small_linalg.hpp"

namespace zirp {

// gonsys: column 2 of e := a/|a|, column 3 := b made orthogonal to a and
// normalised, column 1 := column 2 x column 3; x := the coordinates of b
// in e (e^T b, also on failure). Returns -1 when |a|^2 < 1e-6 or the
// orthogonal part of b (b |a|^2 - a (a.b)) is shorter than 1e-6; column 1
// then keeps what it held, column 2 holds a and column 3 that orthogonal
// part.
int gonsys(const Vec3& a, const Vec3& b, Vec3& x, Mat3& e);

struct AxisTurn {
  Vec3 s{};            // diffracted beam S0 + turned q
  float angle = 0.0f;  // right-handed turn about column 2 of the frame, degrees
  float zeta = 0.0f;   // |cosine| between the axis and the normal of the
                       // plane of S0 and S
  int ier = -1;
};

// rotlaueq: q turned about column 2 of `e` (the rotation axis; column 1
// normal to the beam p) until p + turned q has the length of p. The
// solution's component along column 1 has the sign of q's (positive for
// 0). Fails (-1, other results 0) when p has no component along column 3,
// |q|^2 / 4 >= |p|^2, |q|^2 <= 1e-6, or q cannot reach the sphere by such
// a turn.
AxisTurn rotlaueq(const Mat3& e, const Vec3& p, const Vec3& q);

struct ProfileAxes {
  Vec3 e1{};          // unit normal of the scattering plane, b x a
  Vec3 e2{};          // in the plane, normal to b: b (a.b) - a |b|^2
  float sine = 0.0f;  // sin 2theta, the sine of the angle between a and b
  int ier = -1;
};

// profsys: the in-plane axes of a reflection frame from the incident beam
// a and the diffracted beam b. Fails (-1) when |b x a| < 1e-6; the axes
// and `sine` (= |b x a|) are then left unnormalised.
ProfileAxes profsys(const Vec3& a, const Vec3& b);

struct ReflectionPrediction {
  float x = 0.0f;  // predicted position, pixels
  float y = 0.0f;
  float angle = 0.0f;  // Ewald-offset angle, degrees (laueqn)
  // Columns 1, 2 from profsys; column 3 along the diffracted beam, of length
  // |qx qy f|, so that |column 3 . L| / |L|^4 is the solid angle of the
  // pixel at laboratory vector L (mm).
  Mat3 frame{};
  int ier = -1;
};

// diffgeo: the reflection h of a still image on the segment with origin
// (orgx, orgy) pixels, distance f mm and axes `ed` (columns X-axis, Y-axis,
// normal). Each failure returns at once: h not reachable (|angle| > 180) or
// a ray that misses the segment (f e3 <= 0): x = y = 0, zero frame;
// parallel beams (profsys fails, as for h = 0): x, y computed, column 3
// zero; sin 2theta <= 0.
ReflectionPrediction diffgeo(const Vec3& s0, float qx, float qy, float orgx, float orgy, float f,
                        const Mat3& ed, const Vec3& h);

// Pixel position where the diffracted beam v meets the segment, or false
// when it travels away from it (f (v . normal) <= 0).
bool ray_position(const Vec3& v, float qx, float qy, float orgx, float orgy, float f,
                  const Mat3& ed, float& x, float& y);

}  // namespace zirp
