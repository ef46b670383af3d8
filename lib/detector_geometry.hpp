// Detector and laboratory geometry of a detector made of flat segments:
// where the detector stands (DetectorPlacement) and its segments, the
// per-segment laboratory frames and the matrices that take a pixel
// position (x, y, 1) to its laboratory vector from the crystal, and the
// pixel where a line from the crystal meets the detector plane.
// Units: pixel sizes, distances and laboratory vectors in mm, positions in
// pixels, angles in radians. Single precision. Matrices are column-major;
// a frame holds its X-axis, Y-axis and normal as columns 1, 2, 3.
#pragma once

#include <cstdint>
#include <span>

#include "lib/small_linalg.hpp"

namespace zirp {

// "No point": the line does not meet the detector plane in front of the
// crystal, or the pixel size is invalid.
inline constexpr float kNoBeamPoint = 9999.9f;

// Where the detector stands: the foot of the perpendicular from the
// crystal on the detector (ORGX, ORGY, pixels), the crystal-to-detector
// distance F (mm) and the detector frame ED (X-axis, Y-axis, normal as
// columns, laboratory frame).
struct DetectorPlacement {
  float ORGX = 0.0f;
  float ORGY = 0.0f;
  float F = 0.0f;
  Mat3 ED = identity3<float>();
};

// One segment relative to the detector frame.
struct DetectorSegment {
  Mat3 eds = identity3<float>();  // segment axes in the detector frame
  float orgxs = 0.0f;             // segment origin, pixels
  float orgys = 0.0f;
  float fs = 0.0f;                // segment distance, mm
};

// One segment in the laboratory frame.
struct SegmentLab {
  Mat3 edl{};      // segment axes in the laboratory frame (ED x EDS)
  float orgxl = 0; // foot of the perpendicular from the crystal, segment pixels
  float orgyl = 0;
  float fl = 0;    // signed crystal-to-segment-plane distance along the normal, mm
  Mat3 qedsl{};    // (x, y, 1) -> laboratory vector in mm
};

// Laboratory geometry of every segment (lab must hold at least seg.size()
// entries). Returns PIXANG, the angle one pixel subtends at the farthest
// segment, or -1 when qx or qy <= 0 (nothing written) or a segment plane
// passes through the crystal (segments up to that one written).
float det2lab(float qx, float qy, const DetectorPlacement& d, std::span<const DetectorSegment> seg,
              std::span<SegmentLab> lab);

// The frame (columns X-axis, Y-axis, normal) of an X-axis and a Y-axis as
// the geometry files hold them: the normal X x Y, the three then made
// orthonormal by unorm (small_linalg.hpp). Returns unorm's status: 0, or
// -1 when the axes are (nearly) zero or parallel.
int32_t detector_frame(const Vec3& x_axis, const Vec3& y_axis, Mat3& frame);

// The QEDSL matrix of an unsegmented detector.
Mat3 px2mm(float qx, float qy, const DetectorPlacement& d);

struct PixelPoint {
  float x = kNoBeamPoint;
  float y = kNoBeamPoint;
};

// Pixel where the line from the crystal along s meets the detector plane
// (or a segment's plane, given as its placement: ORGXL, ORGYL, FL, EDL),
// or (9999.9, 9999.9) when s is parallel to the plane, points away from
// it, or the pixel size is <= 0.
PixelPoint pxbeam(float qx, float qy, const DetectorPlacement& d, const Vec3& s);

}  // namespace zirp
