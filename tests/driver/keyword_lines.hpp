// Test helper: keyword lines read into a parameter set by the driver's
// reader of ZIRP.INP, for tests that cannot include the reader itself
// beside the step headers (both name a type ImageSource).
#pragma once

#include <span>
#include <string>

#include "driver/input_parameters.hpp"

namespace zirp::test {

// Reads `lines` one after another into `par` (which holds its initial
// values and capacities). False, with the error's lines in `error`, when a
// line is refused.
bool read_keyword_lines(std::span<const char* const> lines, InputParameters& par,
                        std::string& error);

}  // namespace zirp::test
