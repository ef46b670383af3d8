// Rotation matrices: about an axis from a given cosine and sine (single
// precision), about an axis by an angle in degrees (double precision), and
// from a small-rotation vector v, which stands for the rotation about
// v/|v| by arcsin |v| (double precision).
// Convention: R(n, phi) x = x cos phi + (n x x) sin phi + n (n . x)(1 - cos phi)
// for a unit axis n; a positive angle turns counter-clockwise seen from the
// tip of n. Matrices are column-major and act on column vectors.
#pragma once

#include "lib/small_linalg.hpp"

namespace zirp {

// Rotation by the angle with cosine `c` and sine `s` about `axis` (any
// length; c and s are not checked against each other). Returns 0, or -1
// with R = identity when |axis|^2 <= 1e-5.
int rotmat(const Vec3& axis, float c, float s, Mat3& r);

// Rotation by `phi_deg` degrees about `axis`; the identity when the axis
// length or the angle is 0.
DMat3 drotmat(const DVec3& axis, double phi_deg);

// Rotation of the small-rotation vector v. Returns 0, or -1 with R left
// unchanged when |v|^2 >= 0.99.
int smallrot(const DVec3& v, DMat3& r);

}  // namespace zirp
