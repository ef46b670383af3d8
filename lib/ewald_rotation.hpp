// Rotation of a reciprocal-lattice vector H onto the Ewald sphere of the
// incident wave vector S0, about the axis normal to S0 and H: the
// diffracted wave vector S (|S| = |S0|, |S - S0| = |H|) and the rotation
// angle in degrees, negative when H lies inside the sphere
// (|S0 + H| < |S0|). Vectors in 1/Angstrom. Double-precision arithmetic
// for both the single- and the double-precision form.
#pragma once

#include "lib/small_linalg.hpp"

namespace zirp {

// Angle that marks a vector that cannot be brought onto the sphere (H
// parallel to the beam, or |H| >= 2 |S0|); S is then S0.
inline constexpr double kEwaldUnreachable = 1000.0;

struct LaueSolution {
  Vec3 s;     // diffracted wave vector
  float phi;  // degrees; 0 for H = 0, 1000 when unreachable
};

struct DLaueSolution {
  DVec3 s;
  double phi;
};

LaueSolution laueqn(const Vec3& s0, const Vec3& h);
DLaueSolution dlaueqn(const DVec3& s0, const DVec3& h);

}  // namespace zirp
