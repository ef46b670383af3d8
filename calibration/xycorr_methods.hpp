// The correction methods of the XYCORR step. Each writes its report (to the
// listing and standard output, some lines to the listing only), computes
// both tables, writes them on the spare file handle, or ends the run.
//
// The table computations are exposed on their own: all in single precision,
// entries rnd(10 * correction in pixels), halves away from zero.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "calibration/step_report.hpp"
#include "calibration/xycorr.hpp"
#include "image/correction_tables.hpp"

namespace zirp {

// Spiral read-out scanner: ROFF acts along the radius from the centre of
// the node grid, TOFF across it, both in mm divided by the pixel sizes.
// Offsets below 0.001 in magnitude give zero tables.
void spircor(StepReport& report, int spare, const XycorrInput& in, float ROFF, float TOFF);
// False when an entry is not representable (t then incomplete).
bool spiral_tables(int32_t NX, int32_t NY, float QX, float QY, float ROFF, float TOFF,
                   CorrectionTables& t);

// Eight-parameter distortion model about the detector centre: DEL_R, DEL_H
// (radial and tangential shifts, mm), DEL_X, DEL_Y (shifts, mm), DEL_D
// (distance change, mm), EPS_X, EPS_Y, EPS_Z (tilts and rotation, degrees).
void stoecor(StepReport& report, int spare, const XycorrInput& in);
// False when the distance |D| or |D| + DEL_D is 0, a parameter is not a
// finite number or an entry is not representable. The node at the exact centre gets 0.
bool stoe_tables(int32_t NX, int32_t NY, float DETECTOR_DISTANCE, float QX, float QY,
                 const std::array<float, 8>& P, CorrectionTables& t);

// Geometric correction images (hundredths of a pixel) plus the parallax of
// X-rays absorbed in a sensor of SENSOR_THICKNESS (mm) with attenuation
// SILICON (1/mm): the recorded position lies farther from the foot of the
// perpendicular from the crystal than where the ray meets the sensor
// surface, by the path in the sensor times the sine of the ray's angle.
void paracor(StepReport& report, int spare, const XycorrInput& in);

enum class ParallaxStatus { Ok, ZeroSegmentDistance, EntryOutOfRange };
// `geo`: the x image then the y image, NX * NY pixels each, or empty for
// none. Each node takes the value of its last pixel (highest y, then highest
// x) in the last segment, in order, that covers it; only those pixels are
// computed. Nodes outside every segment hold 0.
ParallaxStatus parallax_tables(const XycorrInput& in, std::span<const int32_t> geo,
                               CorrectionTables& t);

// Brass-plate calibration.
void brascor(StepReport& report, int spare, const XycorrInput& in);

}  // namespace zirp
