// The steps of the program zirp: the in-process steps call the calibration
// routines and the scaling engine, the worker steps run through the
// driver's worker-step sequence.
#pragma once

#include "driver/kvo.hpp"

namespace zirp {

StepTable program_steps();

}  // namespace zirp
