// XYCORR step: the spatial correction tables of the detector.
//
// Runs inside the driver and writes XYCORR.LP, X-CORRECTIONS.cbf and
// Y-CORRECTIONS.cbf in the working directory (tenths of a pixel). Nothing
// is returned; errors end the process. Frames are 3x3, column by column
// (X-axis, Y-axis, normal); the per-segment spans hold NSEG entries.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace zirp {

struct XycorrInput {
  std::string_view version;  // banner version
  std::string_view DETECTOR;
  int32_t NX = 0;
  int32_t NY = 0;
  float QX = 0.0f;
  float QY = 0.0f;
  int32_t TEST = 0;
  float hole_distance = 0.0f;  // HOLE_DISTANCE in pixels
  int32_t MXHOLE = 0;
  int32_t MNHOLE = 0;
  std::string_view BRASS_PLATE_IMAGE;
  float ROFF = 0.0f;
  float TOFF = 0.0f;
  std::string_view X_GEO_CORR;
  std::string_view Y_GEO_CORR;
  std::array<float, 8> STOE_CALIBRATION_PARAMETERS{};
  float SENSOR_THICKNESS = 0.0f;
  float SILICON = 0.0f;
  float ORGX = 0.0f;
  float ORGY = 0.0f;
  float DETECTOR_DISTANCE = 0.0f;
  std::array<float, 9> ED{};
  int32_t NSEG = 0;
  std::span<const std::array<int32_t, 4>> SEGMENT;  // first x, last x, first y, last y
  std::span<const std::array<float, 9>> EDS;
  std::span<const float> ORGXS;
  std::span<const float> ORGYS;
  std::span<const float> FS;
};

void xycorr(const XycorrInput& in);

}  // namespace zirp
