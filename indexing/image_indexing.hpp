// The indexing pipeline of one task of a ZODUVA job (spotidx): for each of
// the task's images, in order,
//   1. the image's geometry (det2lab) and beam wave vector S0;
//   2. the trusted spots: inside the TRUSTED_REGION= radii (relative to
//      the detector's half diagonal), inside INCLUDE_RESOLUTION_RANGE=,
//      outside every EXCLUDE_RESOLUTION_RANGE=, at most 3000, each as its
//      reciprocal vector p / (|p| lambda) - S0;
//   3. the difference-vector clusters (difvec) on a grid of RGRID=, or of
//      max(mean pair distance / 511, half a pixel) when RGRID= <= 0;
//   4. a reduced reciprocal basis: from the candidate orientations of the
//      known cell (ubasis, the first 30 clusters at most), else from the
//      clusters alone (xbasis, then mergtree);
//   5. local indexing along spanning trees and the index origin (idxtree);
//      more than 3 spots in the largest subtree go on;
//   6. with a known cell the basis and the triples turned to the
//      conventional cell (IDX); the beam replaced by that of the index
//      origin when the refine text holds "BEAM"; geometry refinement
//      (verfeinern);
//   7. when refinement succeeded, the image's refined geometry and basis
//      written to its row, and every spot of the image indexed (indix);
//   8. the verdict: accepted when at least one spot is indexed and at
//      least MINIMUM_FRACTION_OF_INDEXED_SPOTS= of the trusted ones.
// The image's counts are the indexed spots (or the failing status, -1 when
// local indexing gave 3 spots or fewer) and the trusted spots. All text
// goes to the task's listing, one piece per image.
//
// Units: pixels, mm, Angstrom and 1/Angstrom as the job tables hold them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "indexing/job_tables.hpp"
#include "indexing/zoduva.hpp"
#include "lib/detector_geometry.hpp"
#include "lib/text_file.hpp"
#include "worker/job_split.hpp"

namespace zirp {

// The known cell's candidate orientations (index matrices) and the matrix
// IDX taking reduced triples to conventional ones (IDX(i, j) at i + 3 j);
// no candidates: the cell is unknown.
struct KnownCellBases {
  std::span<const Mat3> candidates;
  std::array<int32_t, 9> idx{};
};

// Indexes the images `task` (1-based positions in `images`) and their
// spots, writing only their rows; the listing is written to `lp`, which is
// closed on return. False when the listing could not be written.
bool spotidx(TextWriter& lp, const ZoduvaInput& in, const KnownCellBases& known,
             const PositionRange& task, std::span<JobImage> images, JobSpots& spots);

// ---- Steps, exposed for their own checks ----

inline constexpr size_t kMaxTrustedSpots = 3000;

struct TrustedSpots {
  std::vector<float> x, y;
  std::vector<int16_t> segment;
  std::vector<Vec3> v;  // 1/Angstrom
  size_t size() const { return x.size(); }
  void clear();
};

// The trusted spots of one image, in file order, at most kMaxTrustedSpots.
// lab: the image's segments (det2lab); s0: beam wave vector; spots with a
// segment outside 1..lab.size() are skipped.
void select_trusted_spots(const ZoduvaInput& in, std::span<const SegmentLab> lab, const Vec3& s0,
                          float wavelength, std::span<const int16_t> segment,
                          std::span<const float> x, std::span<const float> y, TrustedSpots& out);

// The grid step of the difference vectors: rgrid when above 0, else
// max(D / 511, pixel / 2), D the mean distance between two of the vectors
// (their plain sum of distances for fewer than three); pixel: one pixel in
// 1/Angstrom.
float histogram_step(float rgrid, std::span<const Vec3> v, float pixel);

// The beam refinement starts from: the alternative beam of the index
// origin when the refine text holds "BEAM" in its first 80 characters,
// else the input beam.
Vec3 starting_beam(std::string_view refine, const Vec3& s0, const Vec3& s0b);

// The verdict on an image: at least one spot indexed, and trusted x
// fraction (single precision) not above the indexed ones.
bool accepted_image(int32_t indexed, int32_t trusted, float fraction);

}  // namespace zirp
