// After the end of ZIRP.INP: the image set and the derived parameters.
//
// This is where the image list file is written or taken, the images are
// counted (NIMG, NAMLEN), the first image's header fills in what was not
// given, the detector frame and the segments are completed and tested, and
// the remaining defaults are filled. Errors end the run like those of the
// keyword reading (status 1).
#pragma once

#include <array>

#include "driver/input_parameters.hpp"
#include "driver/parse_status.hpp"

namespace zirp {

// `unit` is the reader's file handle, free again once ZIRP.INP is closed.
ParseStatus image_set(InputParameters& par, const KeywordMarks& marks, int unit);

// Rotation: the oscillation range becomes a whole multiple of 0.0001
// degrees (nearest, halves away from zero, single precision) and the axis a
// unit vector; below one step, or with an axis of length 0.0001 or less,
// there is no rotation (range and axis zero). Any finite range is handled,
// however large.
void derive_rotation(float& OSCILLATION_RANGE, std::array<float, 3>& ROTATION_AXIS);

}  // namespace zirp
