// The still-image reflection model: for one reflection of one image its
// predicted position on the detector segment (mm), the fraction of it
// recorded on the image and the correction factors that turn its full
// intensity into the recorded one, and on request the derivatives of
// position and correction product with respect to the image parameters.
//
// setparm packs one image's parameters (DIFPARM, polarisation, detector
// and segments; single precision) into the double-precision vector
// PREDPARM; refi_grad evaluates one reflection against it.
//
// Model, per reflection with x0 = h A* + k B* + l C* (1/Angstrom):
//   mosaic spread  sigma = MOSAICITY(1) + MOSAICITY(2) |x0|
//   crystal rotation ROT: identity for a still (DPHI <= 0.001 degree);
//     for a rotation range the rotation at which x0 crosses the Ewald
//     sphere (interpolated) or, without a crossing, the end nearer to it
//   diffracted beam S from ROT x0 by the still construction of
//     spot_prediction.hpp, dX = S - S0 - ROT x0
//   Q1 recorded fraction: still exp(-E)/(sigma sqrt(2 pi)),
//     E = |dX|^2/(2 sigma^2); rotation range (erf(t2) - erf(t1))/2 with
//     t = +-|dX|/(sigma sqrt 2) at the two ends (+ outside the sphere)
//   Q2 Lorentz: |S0|^2/|S x S0| (still), |S0|^2/|AXIS.(S x S0)| (range)
//   Q3 polarisation: 1 - POL c1 - (1 - POL) c2, c = (P.S)^2/(|S0|^2 |P|^2)
//     for P1 = S0 x POLPLA (or S0 x S without a plane) and P2 = P1 x S0
//   Q4 air: exp(-|AIR d |S0|/(S.N)|), d the distance of the segment plane
//   Q5 sensor: (1 - exp(-a))/(1 - exp(-SENSOR)), a = SENSOR |S0|/|S.N|;
//     1 for a >= 15; the obliquity |S0|/|S.N| for SENSOR <= 0.001
//   Q6 SCALE exp(B-FACTOR |x0|^2)
// and the correction product Q = |Q1 Q2 Q3 Q4 Q5 Q6|.
//
// Derivatives are taken at the crystal rotation ROT found for the current
// parameters (as in the geometry refinement); sigma is held fixed for the
// cell parameters and the plane distance d for the segment parameters.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "lib/detector_geometry.hpp"
#include "lib/small_linalg.hpp"
#include "lib/spot_prediction.hpp"

namespace zirp {

// DIFPARM: one image's 21 single-precision diffraction parameters
// (0-based offsets).
struct DifparmLayout {
  static constexpr int32_t size = 21;
  static constexpr int32_t s0 = 0;          // incident beam wave vector, 1/Angstrom
  static constexpr int32_t basis = 3;       // real-space a, b, c (laboratory, Angstrom)
  static constexpr int32_t mosaicity = 12;  // two mosaic-spread parameters
  static constexpr int32_t air = 14;        // air absorption coefficient, 1/mm
  static constexpr int32_t sensor = 15;     // sensor absorption (coefficient x thickness)
  static constexpr int32_t scale = 16;
  static constexpr int32_t bfactor = 17;
  static constexpr int32_t rotax = 18;  // rotation axis x rotation range, degrees
};

// PREDPARM: 43 + 17 NSEG doubles (0-based offsets).
struct PredparmLayout {
  int32_t nseg = 1;

  static constexpr int32_t polpla = 0;  // unit polarisation-plane normal, or 0
  static constexpr int32_t pol = 3;     // fraction of polarisation (0.5 without plane)
  static constexpr int32_t air = 4;
  static constexpr int32_t sensor = 5;
  static constexpr int32_t dphi = 6;  // rotation range, degrees; 0 for a still
  static constexpr int32_t axis = 7;  // unit rotation axis; 0 for a still
  static constexpr int32_t s0 = 10;
  static constexpr int32_t bstar = 13;  // A*, B*, C*
  static constexpr int32_t mosaicity = 22;
  static constexpr int32_t bfactor = 24;
  static constexpr int32_t scale = 25;
  static constexpr int32_t qx = 26;
  static constexpr int32_t qy = 27;
  static constexpr int32_t d0 = 28;  // laboratory position of pixel (0, 0), mm
  static constexpr int32_t ed = 31;  // detector X-axis, Y-axis, normal

  static constexpr int32_t size_of(int32_t n) { return 43 + 17 * n; }
  constexpr int32_t size() const { return size_of(nseg); }
  // Segment k (0-based): X-axis, Y-axis, normal (laboratory), then its
  // origin offset O_k (mm); its pixel (0, 0) lies at D0 + O_k.
  constexpr int32_t seg_axes(int32_t k) const { return 40 + 12 * k; }
  constexpr int32_t seg_offset(int32_t k) const { return 49 + 12 * k; }
  // The last 3 + 5 NSEG values: room of the callers, 0 after setparm.
  constexpr int32_t reserved() const { return 40 + 12 * nseg; }
};

// Builds PREDPARM (`predparm.size()` must be 43 + 17 NSEG, NSEG =
// `segments.size()`). |polpla| < 0.1 means no polarisation plane. Returns 0,
// or -1 when the real-space basis has a determinant <= 0 (then only the
// values before the reciprocal basis are set, the rest is 0).
int32_t setparm(float pol, const Vec3& polpla, std::span<const float, DifparmLayout::size> difparm,
                float qx, float qy, const DetectorPlacement& detector,
                std::span<const DetectorSegment> segments, std::span<double> predparm);

// Rows (0-based) of the derivative table DER; columns x (mm), y (mm), Q.
struct DerRows {
  static constexpr int32_t count = 22;  // rows needed with derivatives
  static constexpr int32_t value = 0;
  static constexpr int32_t scale = 1;
  static constexpr int32_t bfactor = 2;
  static constexpr int32_t mosaicity = 3;  // two rows
  static constexpr int32_t beam = 5;       // turns of S0 towards e1, e2
  static constexpr int32_t rotation = 7;   // crystal turns about laboratory x, y, z
  static constexpr int32_t cell = 10;      // up to six cell parameters
  static constexpr int32_t shift = 16;     // segment origin along laboratory x, y, z
  static constexpr int32_t turn = 19;      // segment axes about laboratory x, y, z
};

// Status values of refi_grad.
enum StillStatus : int32_t {
  kStillOk = 0,
  kStillBadMosaicity = -1,   // MOSAICITY(1) <= 1e-10 or MOSAICITY(2) < 0
  kStillBadScale = -2,       // SCALE <= 0
  kStillUnreachable = -3,    // x0 cannot reach the Ewald sphere
  kStillNoBeam = -4,         // |S0| < 1e-10, or S parallel to the segment plane
  kStillBackscatter = -5,    // S parallel to S0
  kStillNearAxis = -6,       // rotation range: ZETA < 0.05
  kStillPolarisation1 = -7,  // S0 x POLPLA (or S0 x S) of length 0
  kStillPolarisation2 = -8,  // (S0 x POLPLA) x S0 of length 0
  kStillAirAbsorption = -9,  // air absorption exponent > 30
  kStillBadSegment = -10,    // ISEG not in 1..NSEG
  kStillBFactor = -12,       // |B-FACTOR |x0|^2| > 30
  kStillFirstEnd = -13,      // rotation range: ROT x0 parallel to S0 at the first end
  kStillSecondEnd = -14,     // ... at the second end
  kStillTooWeak = -15,       // Q < 1e-10
};

// The outputs of refi_grad besides the derivative table.
struct StillPrediction {
  std::array<double, 6> factors{};  // Q1 .. Q6
  double pfrac = 0.0;  // still: exp(-E); range: Q1 over Q1 of a reflection centred in it
  double zeta = 0.0;   // still: 1; range: |AXIS.(S x S0)|/|S x S0|
};

// Evaluates reflection `hkl` on segment `iseg` (1-based) against `predparm`.
// `der` holds `ldder` rows by 3 columns, column by column (row i, column j
// at i + ldder j); row 0 gets x, y and Q. With ncelld >= 0 (the number of
// cell parameters of `prep`, at most 6; ldder >= 22) rows 1..21 get the
// derivatives listed in DerRows, taken with the beam normals and matrices
// of `prep` (refprep). Returns 0 or a StillStatus; on a failure `der` and
// `out` hold what was filled before the failing test, and pfrac and zeta
// are 0 for the failures found before the recorded fraction is formed.
// Sizes that do not fit these rules end the process. Re-entrant, no
// allocation.
int32_t refi_grad(const DVec3& hkl, int32_t iseg, int32_t ncelld, std::span<const double> predparm,
                  const RefPrep& prep, int32_t ldder, std::span<double> der, StillPrediction& out);

}  // namespace zirp
