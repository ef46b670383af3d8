// The detector as the run's keywords give it, each member named after its
// keyword: the pixel array (NX x NY pixels of QX x QY mm), where the
// detector stands (ORGX, ORGY: the foot of the perpendicular from the
// crystal, pixels; DETECTOR_DISTANCE, mm; ED: the detector frame, X-axis,
// Y-axis and normal as columns) and its NSEG segments (SEGMENT: first x,
// last x, first y, last y; relative to the detector frame each segment's
// axes EDS, origin ORGXS, ORGYS in pixels and distance FS in mm). The
// per-segment members are views (of the driver's parameter set or of a
// worker parameter file as read) holding NSEG entries each.
//
// The steps that place pixels in the laboratory hold it in their input
// (XYCORR, POWDER, ZODUVA), its field list part of theirs; the driver takes
// it from its parameter set with input_from_keywords<RunDetector>. The
// conversions below turn it into the geometry types of the library
// (lib/detector_geometry.hpp, lib/image_geometry.hpp); no step converts
// the loose keywords itself.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "lib/detector_geometry.hpp"
#include "lib/image_geometry.hpp"
#include "worker/field_list.hpp"

namespace zirp {

// The value ORGX= and ORGY= keep when they are left out.
inline constexpr float kOriginNotGiven = -9999.9f;

struct RunDetector {
  int32_t NX = 0;
  int32_t NY = 0;
  float QX = 0.0f;
  float QY = 0.0f;
  float ORGX = 0.0f;
  float ORGY = 0.0f;
  float DETECTOR_DISTANCE = 0.0f;
  std::array<float, 9> ED{};
  int32_t NSEG = 0;
  std::span<const std::array<int32_t, 4>> SEGMENT;
  std::span<const std::array<float, 9>> EDS;
  std::span<const float> ORGXS;
  std::span<const float> ORGYS;
  std::span<const float> FS;
};

// The field list of RunDetector (worker/field_list.hpp). In a worker
// parameter file the detector takes records of its own: the numbers, the
// segments' pixel ranges, then one record per segment (ORGXS, ORGYS, FS,
// EDS).
template <class Fields>
void fields(Fields& f, RunDetector& d) {
  f.value(ZIRP_KEYWORD(d, NX));
  f.value(ZIRP_KEYWORD(d, NY));
  f.value(ZIRP_KEYWORD(d, QX));
  f.value(ZIRP_KEYWORD(d, QY));
  f.value(ZIRP_KEYWORD(d, ORGX));
  f.value(ZIRP_KEYWORD(d, ORGY));
  f.value(ZIRP_KEYWORD(d, DETECTOR_DISTANCE));
  f.value(ZIRP_KEYWORD(d, ED));
  f.value(ZIRP_KEYWORD(d, NSEG));
  f.end_record();
  f.array_record(d.NSEG, ZIRP_KEYWORD(d, SEGMENT));
  f.rows(d.NSEG, ZIRP_KEYWORD(d, ORGXS), ZIRP_KEYWORD(d, ORGYS), ZIRP_KEYWORD(d, FS),
         ZIRP_KEYWORD(d, EDS));
}

// ORGX, ORGY, DETECTOR_DISTANCE and ED.
DetectorPlacement placement(const RunDetector& d);

// The segments' geometry: the first NSEG entries of EDS, ORGXS, ORGYS and
// FS (fewer when one of them is shorter).
std::vector<DetectorSegment> segments(const RunDetector& d);

// det2lab (lib/detector_geometry.hpp) of the detector: `lab` gets one entry
// per segment of segments(d). Returns PIXANG, or -1 as det2lab does.
float det2lab(const RunDetector& d, std::vector<SegmentLab>& lab);

// Per segment the matrix QEDSL taking the pixel position (x, y, 1) to its
// laboratory vector in mm. False when there is no segment or the angle of
// a pixel is not positive (an illegal detector).
bool segment_matrices(const RunDetector& d, std::vector<Mat3>& QEDSL);

// ORGX, ORGY moved by the powder-centre correction of the beam direction
// (lib/beam_frame.hpp).
std::array<float, 2> corrected_origin(const RunDetector& d, const Vec3& INCIDENT_BEAM_DIRECTION,
                                      const std::array<float, 3>& POWDER_CENTER_CORRECTION);

// An image's geometry before refinement: the detector with its segments,
// the wavelength (Angstrom) and the beam as given (no basis).
ImageGeometry image_geometry(const RunDetector& d, float wavelength, const Vec3& beam);

}  // namespace zirp
