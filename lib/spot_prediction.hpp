// Reflection geometry of the geometry refinement, in double precision: the
// parametrisation of the incident beam, the crystal orientation and the
// reciprocal cell at the current geometry (refprep), the crystal rotation
// at which a reflection of an exposure with a small rotation range is
// recorded (p_ewald), and the diffracted beam of one reflection with its
// derivatives with respect to those parameters (gradients).
//
// Units: wave vectors and reciprocal-lattice vectors in 1/Angstrom, angles
// in degrees (Ewald distances use 57.2957795 degrees per radian, rotation
// angles 57.29577951308232). Vectors are laboratory coordinates; matrices
// are column-major, a reciprocal basis holding a*, b*, c* as its columns.
//
// Still construction: r is turned onto the Ewald sphere in the plane of S0
// and r. With F = |r|^2, G = |S0|^2, Z = S0.r, K = F G - Z^2 and
// H = (G - F/4) F: R = sqrt(H/K), W = (F/2 + Z R)/G, r' = R r - W S0 and
// the diffracted beam S = S0 + r'; the point cannot reach the sphere when
// K <= 0 or H <= 0.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "lib/small_linalg.hpp"

namespace zirp {

// Largest number of free cell parameters (triclinic).
inline constexpr int32_t kMaxCellParameters = 6;

// Free cell parameters of crystal-system code `ics` 1..8; 0 for any other.
int32_t ncs(int32_t ics);

// The parametrisation of one refinement cycle.
struct RefPrep {
  std::array<DVec3, 2> ds0{};  // beam normals e1, e2 (unit vectors)
  // daa[0..2]: rotation generators about the laboratory x, y, z axes;
  // daa[3..]: the cell matrices. Column j of each is the derivative of
  // reciprocal basis vector j.
  std::array<DMat3, 3 + kMaxCellParameters> daa{};
};

// Beam normals, rotation generators and cell matrices at S0 and the
// reciprocal basis `bstar`. Returns -1 when a beam normal has length 0,
// otherwise the number of cell parameters NCELL (0 unless `refine`
// contains "CELL" and `ics` is 1..8).
int32_t refprep(std::string_view refine, int32_t ics, const DVec3& s0, const DMat3& bstar,
                RefPrep& out);

// Signed Ewald distance of r (degrees, negative inside the sphere), or
// 1000 when r cannot reach the sphere (r = 0 included).
double ewald_distance(const DVec3& s0, const DVec3& r);

// Crystal rotation ROTC during an exposure that turns the crystal by `dphi`
// degrees about the unit vector `axis`: the identity for dphi <= 0.001;
// the rotation at which bstar h crosses the Ewald sphere (interpolated
// linearly in the Ewald distance between the two ends of the range) when
// it crosses; otherwise the end nearer to the sphere.
DMat3 p_ewald(const DVec3& axis, double dphi, const DVec3& h, const DVec3& s0, const DMat3& bstar);

// Crystal rotation of an exposure from the signed offsets v1, v2 of a
// reflection from the Ewald sphere at the two ends of the range, r1 the
// rotation by -dphi/2 and r2 by +dphi/2 about `axis`: the rotation to the
// zero of the offset, interpolated linearly, when the signs differ;
// otherwise the end with the smaller |offset| (r2 on equal values).
DMat3 crossing_rotation(const DVec3& axis, double dphi, double v1, double v2, const DMat3& r1,
                        const DMat3& r2);

// ds[0]: the diffracted beam S of reflection h at crystal rotation `rotc`;
// ds[1], ds[2]: dS for the beam turning towards e1, e2; ds[3..5]: for the
// crystal rotations about x, y, z; ds[6..5+ncell]: for the cell parameters.
using BeamDerivatives = std::array<DVec3, 6 + kMaxCellParameters>;

// Fills `ds`. Returns 0, or -1 with every vector 0 when the point cannot
// reach the Ewald sphere. The cell derivatives are formed only for
// ncell <= 6.
int32_t gradients(int32_t ncell, const DVec3& h, const DMat3& rotc, const DMat3& bstar,
                  const RefPrep& prep, const DVec3& s0, BeamDerivatives& ds);

}  // namespace zirp
