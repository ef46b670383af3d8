// Widening of 16-bit pixel values that a format (SMV, RAXIS) stores divided
// by a ratio: the stored value lifted by its base, times the ratio.
#pragma once

#include <cmath>
#include <cstdint>

#include "image/image_types.hpp"

namespace zirp {

// The nearest integer (halves away from zero) to lifted * ratio, computed in
// single precision. Values beyond the 32-bit range saturate; a product that
// is not a number (a damaged ratio) gives the no-value marker.
inline int32_t widen_by_ratio(int32_t lifted, float ratio) {
  float p = static_cast<float>(lifted) * ratio;
  if (std::isnan(p)) return kNoPixel;
  if (p >= 2147483648.0f) return INT32_MAX;
  if (p < -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(std::lround(p));
}

}  // namespace zirp
