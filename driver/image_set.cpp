// Image set and derived parameters (see image_set.hpp).
//
// The image set itself is built here: for now the body only leaves the
// derived values in a consistent state (no images counted, one segment over
// the whole detector when none was given, every step selected when JOB=
// named none, the rotation in its stored form).
#include "driver/image_set.hpp"

#include <cmath>

#include "driver/keyword_table.hpp"

namespace zirp {

namespace {
constexpr std::string_view kAllSteps =
    " XYCORR FILTER INIT COLSPOT POWDER ZODUVA INTEGRATE CORRECT";
constexpr float kRotationStep = 0.0001f;
}  // namespace

void derive_rotation(float& OSCILLATION_RANGE, std::array<float, 3>& ROTATION_AXIS) {
  // Rounded as a float and never converted to an integer type, so no
  // range can overflow; beyond 2^24 steps a float is already whole.
  const float steps = std::round(OSCILLATION_RANGE / kRotationStep);
  const double length = std::sqrt(static_cast<double>(ROTATION_AXIS[0]) * ROTATION_AXIS[0] +
                                  static_cast<double>(ROTATION_AXIS[1]) * ROTATION_AXIS[1] +
                                  static_cast<double>(ROTATION_AXIS[2]) * ROTATION_AXIS[2]);
  if (!(steps >= 1.0f) || !(length > static_cast<double>(kRotationStep))) {
    OSCILLATION_RANGE = 0.0f;
    ROTATION_AXIS = {0.0f, 0.0f, 0.0f};
    return;
  }
  const float whole = steps * kRotationStep;
  if (std::isfinite(whole)) OSCILLATION_RANGE = whole;
  for (float& a : ROTATION_AXIS) a = static_cast<float>(a / length);
}

ParseStatus image_set(InputParameters& par, const KeywordMarks&, int) {
  par.NIMG = 0;
  par.NAMLEN = 0;
  if (par.NSEG == 0) {
    add_segment(par);
    par.SEGMENT[0] = {1, par.NX, 1, par.NY};
    par.REFINE_SEGMENT[0].clear();
    par.EDS[0] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  }
  if (par.JOB.empty()) par.JOB = kAllSteps;
  derive_rotation(par.OSCILLATION_RANGE, par.ROTATION_AXIS);
  return {};
}

}  // namespace zirp
