// POWDER step (see powder.hpp): the listing, the projection of the spots of
// SPOT.ZIRP and the control image. The help text, which speaks of the
// control image as generated, follows only once the image is written.
#include "calibration/powder.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "calibration/step_report.hpp"
#include "image/cbf_writer.hpp"
#include "lib/beam_frame.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/file_units.hpp"
#include "lib/runtime.hpp"
#include "lib/text_fields.hpp"
#include "lib/text_file.hpp"
#include "worker/spot_file.hpp"

namespace zirp {
namespace {

constexpr int32_t kSide = 1024;    // control image width and height
constexpr float kCentre = 512.0f;  // the beam's pixel, 1-based
constexpr int32_t kSpotMark = 10;
constexpr int32_t kCrossMark = 50;
constexpr int32_t kCrossHalf = 8;  // the cross spans 512 - 8 .. 512 + 8

constexpr std::string_view kListing = "POWDER.LP";
constexpr std::string_view kNoSpotPlaced =
    "NO SPOT OF \"SPOT.ZIRP\" LIES ON THE CONTROL IMAGE; \"POWDER.cbf\" NOT CHANGED";
constexpr std::string_view kCannotWriteControlImage = "CANNOT WRITE \"POWDER.cbf\"";

// The gnomonic projection of a segment's pixel onto the plane normal to the
// beam, in control-image pixels.
class Projection {
 public:
  Projection(const BeamFrame& frame, float P3, std::vector<Mat3> qedsl)
      : B_(frame), P3_(P3), m_(std::move(qedsl)) {}

  int32_t segments() const { return static_cast<int32_t>(m_.size()); }

  // The 0-based pixel index of spot (x, y) of segment s (1-based, valid),
  // or -1 when it lies at or behind the plane's horizon or outside the
  // image. The coordinates are checked as reals before they are rounded.
  int64_t pixel(int32_t s, float x, float y) const {
    const Vec3 d = matvec(m_[static_cast<size_t>(s - 1)], Vec3{x, y, 1.0f});
    const float len = std::sqrt(dot(d, d));
    const Vec3 u{d[0] / len, d[1] / len, d[2] / len};
    const float w = dot(u, B_.b3) * P3_;
    if (!(w > 0.0f)) return -1;  // at or beyond 90 degrees from the beam
    const float a = dot(u, B_.b1) / w + kCentre;
    const float b = dot(u, B_.b2) / w + kCentre;
    // rnd(v) lies in 1..1024 exactly when 0.5 <= v < 1024.5; NaN fails.
    constexpr float lo = 0.5f, hi = static_cast<float>(kSide) + 0.5f;
    if (!(a >= lo && a < hi && b >= lo && b < hi)) return -1;
    const auto i = static_cast<int64_t>(std::round(a));
    const auto j = static_cast<int64_t>(std::round(b));
    return (j - 1) * kSide + (i - 1);
  }

 private:
  BeamFrame B_;
  float P3_;
  std::vector<Mat3> m_;
};

void write_echo(StepReport& r, const PowderInput& in, const std::string& date) {
  const RunDetector& d = in.detector;
  const auto& ed = d.ED;
  const auto& beam = in.INCIDENT_BEAM_DIRECTION;
  const auto& p = in.POWDER_CENTER_CORRECTION;
  r.line("");
  r.line(" ***** POWDER ***** (VERSION " + std::string(trim_right(in.version)) + ")  " + date);
  r.line("");
  r.line(" INPUT PARAMETER VALUES");
  r.line(" ----------------------");
  r.line(fmt::format("(' NX=',I6,'  NY=',I6,'    QX=',F10.6,'  QY=',F10.6)", kSide, kSide,
                     d.QX, d.QY));
  r.line(fmt::format("(' DIRECTION_OF_DETECTOR_X-AXIS=',3F10.5)", ed[0], ed[1], ed[2]));
  r.line(fmt::format("(' DIRECTION_OF_DETECTOR_Y-AXIS=',3F10.5)", ed[3], ed[4], ed[5]));
  r.line(fmt::format("(' DETECTOR_DISTANCE=',F10.3)", d.DETECTOR_DISTANCE));
  r.line(fmt::format("(' ORGX=',F10.2,'  ORGY=',F10.2)", d.ORGX, d.ORGY));
  r.line(fmt::format("(' NUMBER OF DETECTOR SEGMENTS',I4)", d.NSEG));
  r.line("");
  r.line(fmt::format("(' INCIDENT_BEAM_DIRECTION=',3F10.6)", beam[0], beam[1], beam[2]));
  r.line(fmt::format("(' POWDER_CENTER_CORRECTION=',2F8.1,F10.5)", p[0], p[1], p[2]));
  r.line("");
}

void write_help(StepReport& r, const std::array<float, 2>& origin) {
  r.line(" The control image POWDER.cbf generated with the corrected values ");
  r.line(fmt::format("(' ORGX=',F10.2,'  ORGY=',F10.2)", origin[0], origin[1]));
  r.line(" shows the spot locations in a plane perpendicular to the ");
  r.line(fmt::format("(' direct beam direction, centered at',2F7.1,' (pixels).')", 511.0f,
                     511.0f));
  r.line(" By inspection of POWDER.cbf with the kvo-viewer program a new");
  r.line(" POWDER_CENTER_CORRECTION= can be found as the center of the");
  r.line(" concentric powder circles minus the image center (511, 511).");
  r.line(" In ZIRP.INP you may replace the previous parameter values by");
  r.line(" the corrected origin values and vanishing powder center");
  r.line(" correction and repeat the POWDER step.");
  r.line("");
}

// The pixel-to-laboratory matrix of each segment with the corrected origin,
// or the run ends.
std::vector<Mat3> corrected_matrices(TextWriter& lp, const PowderInput& in,
                                     const std::array<float, 2>& origin) {
  RunDetector d = in.detector;
  d.ORGX = origin[0];
  d.ORGY = origin[1];
  std::vector<Mat3> m;
  if (!segment_matrices(d, m)) fatal_error(lp, "INCORRECT DETECTOR SPECIFICATION");
  return m;
}

[[noreturn]] void unreadable_spot_file(TextWriter& lp) {
  fatal_error(lp, "CANNOT READ \"" + std::string(kSpotFileName) + "\"");
}

// Projects every spot of SPOT.ZIRP into `image`; returns the number placed.
// A file that cannot be opened or read ends the run.
int64_t project_spot_file(TextWriter& lp, int unit, const Projection& proj,
                          std::vector<int32_t>& image) {
  SpotFileReader file;
  if (!file.open(kSpotFileName, unit)) unreadable_spot_file(lp);
  std::string line;
  if (file.line(line) != TextReader::Status::Ok) unreadable_spot_file(lp);
  int64_t placed = 0;
  const int32_t nseg = proj.segments();
  for (;;) {
    switch (file.line(line)) {  // the image's name
      case TextReader::Status::Ok:
        break;
      case TextReader::Status::End:
        return placed;
      case TextReader::Status::Error:
        unreadable_spot_file(lp);
    }
    SpotCounts c;
    if (file.counts(c) != ReadStatus::Ok) unreadable_spot_file(lp);
    SpotLine v;
    for (int32_t k = 0; k < c.NSPOT; ++k) {
      if (!file.spot(v)) unreadable_spot_file(lp);
      if (v.segment < 1 || v.segment > nseg) continue;
      const int64_t i = proj.pixel(v.segment, v.x, v.y);
      if (i < 0) continue;
      image[static_cast<size_t>(i)] += kSpotMark;
      ++placed;
    }
  }
}

std::vector<int32_t> image_with_cross() {
  std::vector<int32_t> image(static_cast<size_t>(kSide) * kSide, 0);
  constexpr int32_t c = static_cast<int32_t>(kCentre);
  for (int32_t k = c - kCrossHalf; k <= c + kCrossHalf; ++k) {
    image[static_cast<size_t>(c - 1) * kSide + static_cast<size_t>(k - 1)] = kCrossMark;
    image[static_cast<size_t>(k - 1) * kSide + static_cast<size_t>(c - 1)] = kCrossMark;
  }
  return image;
}

}  // namespace

void powder(const PowderInput& in) {
  const std::string date = datum();
  const int32_t start = wctime();

  std::array<int32_t, 2> units{};
  freelun(units);
  TextWriter lp;
  if (units[0] == 0 || units[1] == 0 || !lp.open(std::string(kListing), units[0]))
    fatal_error("CANNOT OPEN OR WRITE \"POWDER.LP\"");
  StepReport report(lp);
  write_echo(report, in, date);

  const BeamFrame frame = beam_frame(in.INCIDENT_BEAM_DIRECTION);
  const std::array<float, 2> origin =
      corrected_origin(in.detector, in.INCIDENT_BEAM_DIRECTION, in.POWDER_CENTER_CORRECTION);

  int64_t placed = 0;
  {
    const Projection proj(frame, in.POWDER_CENTER_CORRECTION[2],
                          corrected_matrices(lp, in, origin));
    std::vector<int32_t> image = image_with_cross();
    placed = project_spot_file(lp, units[1], proj, image);
    // An earlier control image stays as it was unless a new one is drawn
    // and written complete.
    if (placed == 0) fatal_error(lp, kNoSpotPlaced);
    if (fcb_write(units[1], kPowderImage, {}, image, kSide, kSide) != kCbfWritten)
      fatal_error(lp, kCannotWriteControlImage);
  }
  write_help(report, origin);
  report.line("");
  report.line(fmt::format("(' Control image POWDER.cbf generated from',I8,' spots')", placed));

  report.line("");
  report.line(fmt::format("(' elapsed wall-clock time ',F10.1,' sec')",
                          elapsed_seconds(start, wctime())));
  if (!lp.close()) fatal_error("CANNOT OPEN OR WRITE \"POWDER.LP\"");
}

}  // namespace zirp
