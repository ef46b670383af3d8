// XYCORR step: the spatial correction tables of the detector.
//
// Runs inside the driver and writes XYCORR.LP, X-CORRECTIONS.cbf and
// Y-CORRECTIONS.cbf in the working directory (tenths of a pixel, one node
// every fourth pixel: image/correction_tables.hpp), by one of four methods
// chosen by the detector's name. Report lines go to the listing and to
// standard output. Nothing is returned; errors end the process. The
// detector is the run's (worker/run_detector.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "worker/field_list.hpp"
#include "worker/run_detector.hpp"

namespace zirp {

// The control image of the brass-plate method: the holes it used.
inline constexpr std::string_view kFrameImage = "FRAME.cbf";

struct XycorrInput {
  std::string_view version;  // banner version
  std::string_view DETECTOR;
  RunDetector detector;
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
};

// The field list of XycorrInput (worker/field_list.hpp).
template <class Fields>
void fields(Fields& f, XycorrInput& in) {
  f.field(derived(in.version));
  f.field(ZIRP_KEYWORD(in, DETECTOR));
  fields(f, in.detector);  // the run's detector
  f.field(ZIRP_KEYWORD(in, TEST));
  f.field(derived(in.hole_distance));
  f.field(ZIRP_KEYWORD(in, MXHOLE));
  f.field(ZIRP_KEYWORD(in, MNHOLE));
  f.field(ZIRP_KEYWORD(in, BRASS_PLATE_IMAGE));
  f.field(ZIRP_KEYWORD(in, ROFF));
  f.field(ZIRP_KEYWORD(in, TOFF));
  f.field(ZIRP_KEYWORD(in, X_GEO_CORR));
  f.field(ZIRP_KEYWORD(in, Y_GEO_CORR));
  f.field(ZIRP_KEYWORD(in, STOE_CALIBRATION_PARAMETERS));
  f.field(ZIRP_KEYWORD(in, SENSOR_THICKNESS));
  f.field(ZIRP_KEYWORD(in, SILICON));
}

void xycorr(const XycorrInput& in);

// The correction methods, chosen by the first word of DETECTOR.
enum class XycorrMethod { Parallax, Stoe, Spiral, BrassPlate, ZeroTables };

// The first blank-delimited word of DETECTOR within its first 80
// characters; empty when blank.
std::string detector_word(std::string_view DETECTOR);

// PILATUS, EIGER: parallax; STOE: eight-parameter model; MAR345, MAR, MAC:
// spiral offsets; SIEMENS, CCDD2AM, ESRF: brass plate (exact, whole words);
// any other word: brass plate when BRASS_PLATE_IMAGE is not blank, else
// zero tables.
XycorrMethod xycorr_method(std::string_view word, std::string_view BRASS_PLATE_IMAGE);

}  // namespace zirp
