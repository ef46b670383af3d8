// POWDER step: the powder-ring control image.
//
// Runs inside the driver after COLSPOT. Every spot of SPOT.ZIRP is taken
// along its ray from the crystal (det2lab with the origin corrected for
// POWDER_CENTER_CORRECTION = (P1, P2, P3), lib/beam_frame.hpp) and projected
// gnomonically onto the plane normal to the beam: with u the unit ray and
// B1, B2, B3 the beam frame, the spot goes to pixel
// (rnd(u.B1 / (P3 u.B3) + 512), rnd(u.B2 / (P3 u.B3) + 512)) of a 1024 x 1024
// image, so P3 is the size of one control-image pixel in units of the
// distance to the plane and a ring of scattering angle 2theta has the radius
// tan(2theta) / P3. Only spots in front of that plane (u.B3 > 0), of a known
// segment and inside the image count; each adds 10 to its pixel, and a
// cross of 50s marks the centre (512, 512).
//
// Writes POWDER.LP (and the same lines on standard output) and POWDER.cbf.
// Nothing is returned. A listing that cannot be written, an unusable
// detector, a SPOT.ZIRP that is missing or cannot be read (" !!! ERROR !!!
// CANNOT READ "SPOT.ZIRP""), no spot placed (" !!! ERROR !!! NO SPOT OF
// "SPOT.ZIRP" LIES ON THE CONTROL IMAGE; "POWDER.cbf" NOT CHANGED") or a
// control image that cannot be written (" !!! ERROR !!! CANNOT WRITE
// "POWDER.cbf"") end the process, the line also in POWDER.LP after the
// echo; POWDER.cbf is replaced only when complete, so an earlier one then
// stays as it was.
#pragma once

#include <array>
#include <string_view>

#include "worker/field_list.hpp"
#include "worker/run_detector.hpp"

namespace zirp {

// POWDER's control image.
inline constexpr std::string_view kPowderImage = "POWDER.cbf";

struct PowderInput {
  std::string_view version;  // banner version
  std::array<float, 3> INCIDENT_BEAM_DIRECTION{};
  std::array<float, 3> POWDER_CENTER_CORRECTION{};
  RunDetector detector;
};

// The field list of PowderInput (worker/field_list.hpp).
template <class Fields>
void fields(Fields& f, PowderInput& in) {
  f.field(derived(in.version));
  f.field(ZIRP_KEYWORD(in, INCIDENT_BEAM_DIRECTION));
  f.field(ZIRP_KEYWORD(in, POWDER_CENTER_CORRECTION));
  fields(f, in.detector);  // the run's detector
}

void powder(const PowderInput& in);

}  // namespace zirp
