// The frame of the incident beam and the detector origin corrected for a
// powder-centre offset. `beam` is the incident beam direction as given
// (INCIDENT_BEAM_DIRECTION=, any length).
//
// Beam frame: b = (1, 1, 1) with the component of the largest |beam| set to
// 0 (component 2 wins over 1 only when strictly larger, component 3 over
// the one so chosen only when strictly larger); B1 = b x beam,
// B2 = beam x B1, B3 = beam, each divided by its length (a zero vector
// stays zero). B1, B2 span the plane normal to the beam.
//
// Corrected origin: a powder-centre offset (P1, P2) in units of P3 tilts the
// beam to V1 = B3 + P3 (P1 B1 + P2 B2); the origin moves by the distance on
// the detector between the points where V1 and the beam meet it (pxbeam;
// both are 9999.9 when a direction misses the detector plane).
#pragma once

#include <array>

#include "lib/detector_geometry.hpp"
#include "lib/small_linalg.hpp"

namespace zirp {

struct BeamFrame {
  Vec3 b1{};
  Vec3 b2{};
  Vec3 b3{};  // the unit beam
};

BeamFrame beam_frame(const Vec3& beam);

// ORGX', ORGY' (pixels): ORGX - X(beam) + X(V1), ORGY - Y(beam) + Y(V1).
// `correction` = (P1, P2, P3); qx, qy in mm; d the detector as given.
std::array<float, 2> corrected_origin(const Vec3& beam, const std::array<float, 3>& correction,
                                      float qx, float qy, const DetectorPlacement& d);

}  // namespace zirp
