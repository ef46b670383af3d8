// The trusted-pixel mask: one signed byte per pixel, x fastest, -1 trusted
// and -3 untrusted, from the trusted region, the untrusted shapes, the
// segments and the spatial correction tables X-CORRECTIONS.cbf and
// Y-CORRECTIONS.cbf.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace zirp {

struct GoodpixInput {
  std::array<float, 2> TRUSTED_REGION{};
  int32_t NX = 0;
  int32_t NY = 0;
  int32_t NBX = 0;
  int32_t NBY = 0;
  std::span<const std::array<float, 4>> UNTRUSTED_ELLIPSE;
  std::span<const std::array<float, 4>> UNTRUSTED_RECTANGLE;
  std::span<const std::array<float, 8>> UNTRUSTED_QUADRILATERAL;  // 4 corners x, y
  int32_t NSEG = 0;
  std::span<const std::array<int32_t, 4>> SEGMENT;
};

// Fills I1BKG (NX * NY entries) and returns the number of trusted pixels.
int64_t goodpix(const GoodpixInput& in, std::span<int8_t> I1BKG);

}  // namespace zirp
