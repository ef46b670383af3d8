// The pixel-to-laboratory coordinate tool pointmap: turns a pixel position
// (x, y) on detector segment s into the laboratory vector in mm from the
// crystal to that pixel.
//
// The detector geometry comes from the run's keyword file (KVO.INP when it
// exists, else ZIRP.INP; other keywords are ignored): the detector frame
// and origin, pixel size, distance, and per SEGMENT= its pixel range, axes
// in the detector frame, origin and distance. Both frames are made
// orthonormal (unorm) and det2lab gives each segment's matrix QEDSL, so
// that the answer is QEDSL (x, y, 1). The geometry is echoed into
// POINTMAP.LP; questions (x, y, s) are read from standard input and each
// answer goes to the listing and standard output until a segment number
// out of range or the end of the input.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/detector_geometry.hpp"
#include "lib/small_linalg.hpp"
#include "worker/run_detector.hpp"

namespace zirp {

// Per segment: the pixel range x1, x2, y1, y2.
using SegmentRange = std::array<int32_t, 4>;

inline constexpr size_t kMaxSegments = 10000;

struct PointMapInput {
  int32_t NX = 0;
  int32_t NY = 0;
  float QX = 0.0f;
  float QY = 0.0f;
  // ORGX=, ORGY= (kOriginNotGiven when left out), DETECTOR_DISTANCE= and
  // the detector axes (zero when left out).
  DetectorPlacement detector{kOriginNotGiven, kOriginNotGiven, 0.0f, Mat3{}};
  // Shown in the listing only.
  Vec3 ACHSE{};
  float OSCILLATION_RANGE = 0.0f;
  float WAVELENGTH = -1.0f;
  Vec3 S0{};
  float FRACTION_OF_POLARIZATION = 0.5f;
  Vec3 POLPLA{};
  // One entry per SEGMENT=; a new segment's axes are zero.
  std::vector<SegmentRange> SEGMENT;
  std::vector<DetectorSegment> segments;
  // Occurrences so far of the five segment keywords.
  std::array<size_t, 5> segment_keywords{};
};

enum class PointMapError {
  None,
  CannotRead,           // neither file can be read, or a line cannot
  IllegalValue,         // values missing or unreadable (the line is echoed)
  TooManySegments,      // a SEGMENT= beyond kMaxSegments
  IncorrectDetector,    // segment keyword out of turn, or a frame refused
  OriginXNotGiven,      // ORGX= missing
  OriginYNotGiven,      // ORGY= missing
  VanishingDistance,    // det2lab failed
  CannotCreateListing,  // POINTMAP.LP
  UnreadableAnswer,     // a question that is not two reals and an integer
};

// Takes one line of the keyword file (its first 131 characters).
PointMapError take_pointmap_line(std::string_view text, PointMapInput& in);

// Makes the detector and segment frames orthonormal and adds the whole
// detector as one segment when the file named none.
PointMapError make_frames(PointMapInput& in);

// Writes the error's lines (an echoed keyword line first when given) and
// ends the process with a non-zero status.
[[noreturn]] void stop_pointmap(PointMapError e, std::string_view echo = {});

// The geometry block of POINTMAP.LP, one text per line.
std::vector<std::string> pointmap_header(const PointMapInput& in);

// The laboratory vector in mm of pixel (x, y) of a segment.
Vec3 lab_vector(const SegmentLab& seg, float x, float y);

// The answer line: x, y, segment number and the laboratory vector.
std::string answer_line(float x, float y, int32_t s, const Vec3& xl);

// The program: keyword file, listing header, dialogue.
void pointmap();

}  // namespace zirp
