// The parameters completed after the image set is known: the overload
// limit, the detector frame and the segments (completed and tested), the
// wavelength, the absorption coefficients, the powder-centre step, the
// rotation, the polarization, the background range, the background box
// sizes, the profile minimum, the job selection, the one-job run of a run
// that waits for images, the cell, and the segments' refinement words.
// Each test runs in this order and ends the reading with its message.
#pragma once

#include <array>

#include "driver/input_parameters.hpp"
#include "driver/parse_status.hpp"
#include "lib/small_linalg.hpp"

namespace zirp {

// The step list that JOB= selects when it names no step.
inline constexpr std::string_view kAllSteps =
    " XYCORR FILTER INIT COLSPOT POWDER ZODUVA INTEGRATE CORRECT";

// Completes a frame whose columns 1 and 2 (0-based 0 and 1) hold the given
// X- and Y-axis: the Y-axis keeps its direction and becomes a unit vector,
// the normal is X x Y made perpendicular to it and normalised, and the
// X-axis becomes Y x normal. False (frame unchanged) when the Y-axis or
// X x Y is (nearly) zero. Single precision.
bool complete_frame(Mat3& frame);

// Rotation: the oscillation range becomes a whole multiple of 0.0001
// degrees (nearest, halves away from zero, single precision) and the axis a
// unit vector (divided by its length in single precision); below one step,
// or with an axis of length 0.0001 or less, there is no rotation (range and
// axis zero). Any finite range and axis are handled, however large.
void derive_rotation(float& OSCILLATION_RANGE, std::array<float, 3>& ROTATION_AXIS);

// Polarization: a fraction within 0.0001 of 0.5, or a normal of length
// 0.0001 or less, is no polarization (0.5 and a zero normal); otherwise the
// normal becomes a unit vector.
void derive_polarization(float& FRACTION_OF_POLARIZATION,
                         std::array<float, 3>& POLARIZATION_PLANE_NORMAL);

// Everything after the image set, in order. `par` holds NX, NY, QX, QY and
// NIMG already.
ParseStatus derive_parameters(InputParameters& par, const KeywordMarks& marks);

}  // namespace zirp
