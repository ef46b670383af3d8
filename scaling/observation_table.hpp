// The scaling job's data tables filled from the integrated reflection files:
// every kept observation (ObservationTable), the parameters of every image
// (ImageParameters), each image's alternative indexings and state
// (AlternativeIndexings), and what the job keeps per input file
// (InputFileData). Images are numbered globally over the files (file after
// file), observations likewise (image after image); both tables are sized
// once from the pre-scan counts and never grow.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/detector_geometry.hpp"
#include "lib/image_geometry.hpp"
#include "lib/small_linalg.hpp"
#include "lib/still_model.hpp"
#include "lib/unit_cell.hpp"

namespace zirp {

// H, K, L as read (later re-indexed in place) and the detector segment.
using ObservedIndices = std::array<int16_t, 4>;

// One observation's values; positions in pixels.
struct ObservationRecord {
  float IOBS = 0.0f;
  float SIGMA = 0.0f;  // after the error model
  float POBS = 0.0f;
  float XOBS = 0.0f, YOBS = 0.0f;
  float XCAL = 0.0f, YCAL = 0.0f;  // recomputed from the image's parameters
  float Q = 0.0f;                  // recomputed intensity correction factor
};

struct ObservationTable {
  std::vector<ObservedIndices> indices;
  std::vector<ObservationRecord> records;
  // Image# of the record * NFILES + file number - 1 (file numbers 1-based).
  std::vector<int32_t> image_code;
  int32_t count = 0;  // observations stored so far

  void allocate(int32_t nref) {
    indices.assign(static_cast<size_t>(nref), {});
    records.assign(static_cast<size_t>(nref), {});
    image_code.assign(static_cast<size_t>(nref), 0);
    count = 0;
  }
};

// One image's diffraction parameters (lib/still_model.hpp): S0, the basis
// vectors a, b, c one after another (x, y, z each), mosaicity, absorption,
// scale, B-factor, rotation.
using Difparm = std::array<float, DifparmLayout::size>;
// Nine basis values in DIFPARM's order: a, b, c, vector after vector.
using BasisValues = std::array<float, 9>;

// Basis vector v (0 a, 1 b, 2 c) of a DIFPARM record or of basis values.
inline Vec3 basis_vector(const Difparm& d, int v) {
  const size_t at = static_cast<size_t>(DifparmLayout::basis + 3 * v);
  return {d[at], d[at + 1], d[at + 2]};
}
inline Vec3 basis_vector(const BasisValues& b, int v) {
  const size_t at = static_cast<size_t>(3 * v);
  return {b[at], b[at + 1], b[at + 2]};
}
// The basis of a DIFPARM record as a matrix with columns a, b, c (as basis
// values hold it); transposed() gives the index matrix with rows a, b, c.
inline Mat3 difparm_basis(const Difparm& d) {
  Mat3 b{};
  std::copy_n(d.begin() + DifparmLayout::basis, 9, b.begin());
  return b;
}

// The reciprocal basis of a DIFPARM record's basis as a matrix with columns
// a*, b*, c* (b x c, c x a, a x b over the volume a . (b x c)); false, and
// rb untouched, when the volume is not positive.
inline bool difparm_reciprocal(const Difparm& d, Mat3& rb) {
  const Vec3 a = basis_vector(d, 0), b = basis_vector(d, 1), c = basis_vector(d, 2);
  const float volume = dot(a, cross(b, c));
  if (!(volume > 0.0f)) return false;
  const std::array<Vec3, 3> stars{cross(b, c), cross(c, a), cross(a, b)};
  for (size_t j = 0; j < 3; ++j)
    for (size_t k = 0; k < 3; ++k) rb[3 * j + k] = stars[j][k] / volume;
  return true;
}
// The cell of a DIFPARM record's basis (the metric of the rows a, b, c);
// false where metric fails.
inline bool difparm_cell(const Difparm& d, Cell& cell) {
  return metric(transposed(difparm_basis(d)), cell) == 0;
}

// The image's detector placement (ORGX, ORGY, F and the file's detector
// frame ED), its name, DIFPARM and observations.
struct ImageParameters : DetectorPlacement {
  std::string name;  // MAXNAMLEN characters, blank-padded
  Difparm DIFPARM{};
  int32_t obs_offset = 0;          // observations obs_offset + 1 .. + obs_count (1-based)
  int32_t obs_count = 0;
  int32_t file = 0;                // 0-based input file
};

// The image geometry (lib/image_geometry.hpp) and the engine's table, in
// both directions. Into the table: ORGX, ORGY, F, and into DIFPARM S0 of
// the beam's direction and length 1/wavelength and the basis a, b, c (the
// frame ED and the segments are the file's); false, and only the
// placement taken, when the beam or the wavelength is below 1e-4.
inline bool take_geometry(const ImageGeometry& g, ImageParameters& im) {
  im.ORGX = g.ORGX;
  im.ORGY = g.ORGY;
  im.F = g.F;
  const float blen = std::sqrt(dot(g.beam, g.beam));
  if (blen < 1.0e-4f || g.wavelength < 1.0e-4f) return false;
  Difparm& d = im.DIFPARM;
  for (int c = 0; c < 3; ++c) {
    d[static_cast<size_t>(DifparmLayout::s0 + c)] = g.beam[static_cast<size_t>(c)] / blen / g.wavelength;
  }
  std::copy(g.basis.begin(), g.basis.end(), d.begin() + DifparmLayout::basis);
  return true;
}

// Out of the table, as the geometry files hold it: the wavelength 1/|S0|,
// the beam S0 and the basis of DIFPARM, the image's placement; no
// segments.
inline ImageGeometry image_geometry(const ImageParameters& im) {
  const Difparm& d = im.DIFPARM;
  const Vec3 s0{d[DifparmLayout::s0], d[DifparmLayout::s0 + 1], d[DifparmLayout::s0 + 2]};
  return {im, 1.0f / std::sqrt(dot(s0, s0)), s0, difparm_basis(d), {}};
}

// One re-indexing matrix: rows r = 1, 2, 3 of three coefficients and an
// additive term.
using ReindexMatrix = std::array<int32_t, 12>;
inline constexpr int32_t kMaxAlternatives = 4;

struct AlternativeIndexings {
  // The image state: -1 beam outlier, -2 detector-origin outlier, 0 no
  // usable indexing, n > 0 the number of accepted alternatives (NALT).
  int32_t NALT = 0;
  int32_t divisor = 0;
  std::array<ReindexMatrix, kMaxAlternatives> matrix{};
  int32_t CHOICE = 0;  // chosen alternative, 0 = none
};

struct InputFileData {
  std::string name;
  std::string IMAGE_DIRECTORY;
  int32_t image_offset = 0;  // images image_offset + 1 .. + image_count (1-based, global)
  int32_t image_count = 0;
  int32_t records = 0;       // NUMBER_OF_REFLECTION_RECORDS of the header
  int32_t SPACE_GROUP_NUMBER = -1;
  float OSCILLATION_RANGE = 0.0f;  // rounded to 1e-4 degree
  Vec3 ROTATION_AXIS{};            // as the header gives it
  float FRACTION_OF_POLARIZATION = 0.0f;  // the values used
  Vec3 POLARIZATION_PLANE_NORMAL{};
  std::vector<DetectorSegment> segments;  // EDS, ORGXS, ORGYS, FS per segment
  Mat3 ED = identity3<float>();
  float beam_tolerance = 0.0f;
  float s2min = 0.0f, s2max = 0.0f;  // of the file's kept observations
  int32_t observation_offset = 0;    // observations before the file
  int32_t observations = 0;          // kept from the file
  Vec3 median_beam{};                // unit vector
  std::array<float, 3> median_origin{};  // ORGX, ORGY, F
  std::array<float, 3> origin_spread{};
};

}  // namespace zirp
