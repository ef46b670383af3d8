// POWDER step: the powder-ring control image.
//
// Runs inside the driver, reads SPOT.ZIRP and writes POWDER.LP and, when at
// least one spot was placed, POWDER.cbf. Nothing is returned.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace zirp {

struct PowderInput {
  std::string_view version;  // banner version
  std::array<float, 3> INCIDENT_BEAM_DIRECTION{};
  std::array<float, 3> POWDER_CENTER_CORRECTION{};
  float QX = 0.0f;
  float QY = 0.0f;
  float ORGX = 0.0f;
  float ORGY = 0.0f;
  float DETECTOR_DISTANCE = 0.0f;
  std::array<float, 9> ED{};
  int32_t NSEG = 0;
  std::span<const float> ORGXS;
  std::span<const float> ORGYS;
  std::span<const float> FS;
  std::span<const std::array<float, 9>> EDS;
};

void powder(const PowderInput& in);

}  // namespace zirp
