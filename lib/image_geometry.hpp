// The diffraction geometry of one still image, the one shape in which the
// indexing and integration jobs, their result files, the joins and the
// geometry files (KPARM.ZIRP, GKPARM.ZIRP, the image blocks of
// INTEGRATE.HKL) hold it. Single precision:
//
//   ORGX, ORGY, F, ED  where the detector stands (DetectorPlacement:
//                      pixels; F the crystal-to-detector distance of
//                      DETECTOR_DISTANCE=, mm; the frame's X-axis, Y-axis
//                      and normal as columns)
//   wavelength         Angstrom
//   beam               the incident beam vector (laboratory frame). Where
//                      a job or the scaling engine takes an image's
//                      geometry up, only its direction counts: the wave
//                      vector S0 (`s0` in the code that computes with it)
//                      is beam / (|beam| wavelength), of length
//                      1/wavelength (1/Angstrom). A job starts from
//                      INCIDENT_BEAM_DIRECTION= (any length); the
//                      refinements take and give S0 itself, and the jobs
//                      store that.
//   basis              the crystal's real-space basis as a matrix whose
//                      columns are a, b, c (Angstrom, laboratory frame);
//                      zero while not known. Files and routines that hold
//                      the vectors as rows (the index matrix) convert with
//                      transposed() (lib/small_linalg.hpp).
//   segments           each segment relative to the detector frame (NSEG
//                      of them; empty where a file holds them once per run)
#pragma once

#include <span>
#include <vector>

#include "lib/detector_geometry.hpp"
#include "lib/record_file.hpp"
#include "lib/small_linalg.hpp"

namespace zirp {

struct ImageGeometry : DetectorPlacement {
  float wavelength = 0.0f;
  Vec3 beam{};
  Mat3 basis{};
  std::vector<DetectorSegment> segments;
};

// The geometry without its segments, for the files that hold them once per
// run (KPARM.ZIRP, INTEGRATE.HKL).
inline ImageGeometry without_segments(const ImageGeometry& g) {
  return {g, g.wavelength, g.beam, g.basis, {}};
}

// det2lab (detector_geometry.hpp) of the image's detector and segments.
inline float det2lab(float qx, float qy, const ImageGeometry& g, std::span<SegmentLab> lab) {
  return det2lab(qx, qy, g, g.segments, lab);
}

// The geometry in a job's binary record (bin1_nn.tmp of ZODUVA and of
// INTEGRATE), 100 + 48 NSEG bytes: wavelength, beam, the nine basis values
// (as columns a, b, c, or as rows where the record keeps the index matrix),
// ORGX, ORGY, F, ED, then ORGXS, ORGYS, FS and EDS, each for every segment
// in turn. The reader takes as many segments as g holds.
enum class BasisInRecord { Columns, Rows };
void put_geometry(RecordBuilder& b, const ImageGeometry& g, BasisInRecord basis);
void get_geometry(RecordCursor& c, ImageGeometry& g, BasisInRecord basis);
inline size_t geometry_record_bytes(size_t NSEG) { return 100 + 48 * NSEG; }

}  // namespace zirp
