// The run's detector as library geometry (see run_detector.hpp).
#include "worker/run_detector.hpp"

#include <algorithm>

#include "lib/beam_frame.hpp"

namespace zirp {

// Regroups the loose detector values into the argument types of the geometry library and hands
// them on. placement and segments do the regrouping, and the other functions build on them, so the
// number of usable segments is settled in one place. segment_matrices reaches the library through
// the det2lab overload here.
DetectorPlacement placement(const RunDetector& d) {
  return {d.ORGX, d.ORGY, d.DETECTOR_DISTANCE, d.ED};
}

std::vector<DetectorSegment> segments(const RunDetector& d) {
  // A negative NSEG is raised to 0 before the cast, which would otherwise make it huge. With NSEG
  // 3 but two entries in FS, n is 2.
  const size_t n = std::min({static_cast<size_t>(std::max(d.NSEG, 0)), d.EDS.size(),
                             d.ORGXS.size(), d.ORGYS.size(), d.FS.size()});
  std::vector<DetectorSegment> seg(n);
  for (size_t s = 0; s < n; ++s) seg[s] = {d.EDS[s], d.ORGXS[s], d.ORGYS[s], d.FS[s]};
  return seg;
}

float det2lab(const RunDetector& d, std::vector<SegmentLab>& lab) {
  const std::vector<DetectorSegment> seg = segments(d);
  lab.assign(seg.size(), SegmentLab{});
  return det2lab(d.QX, d.QY, placement(d), seg, lab);
}

bool segment_matrices(const RunDetector& d, std::vector<Mat3>& QEDSL) {
  std::vector<SegmentLab> lab;
  const float pixang = det2lab(d, lab);
  // The negated comparison also refuses a NaN; QEDSL then stays as it was.
  if (lab.empty() || !(pixang > 0.0f)) return false;
  QEDSL.resize(lab.size());
  for (size_t s = 0; s < lab.size(); ++s) QEDSL[s] = lab[s].qedsl;
  return true;
}

std::array<float, 2> corrected_origin(const RunDetector& d, const Vec3& INCIDENT_BEAM_DIRECTION,
                                      const std::array<float, 3>& POWDER_CENTER_CORRECTION) {
  return corrected_origin(INCIDENT_BEAM_DIRECTION, POWDER_CENTER_CORRECTION, d.QX, d.QY,
                          placement(d));
}

ImageGeometry image_geometry(const RunDetector& d, float wavelength, const Vec3& beam) {
  return {placement(d), wavelength, beam, Mat3{}, segments(d)};
}

}  // namespace zirp
