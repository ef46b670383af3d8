// The steps of the program zirp: the in-process steps call the calibration
// routines and the scaling engine, the worker steps run through the
// driver's worker-step sequence.
#pragma once

#include "calibration/goodpix.hpp"
#include "driver/kvo.hpp"

namespace zirp {

StepTable program_steps();

// The inputs of the trusted-pixel mask from the run's parameter set.
GoodpixInput trusted_pixel_input(const InputParameters& par);

}  // namespace zirp
