// Observed centroid and angular spread of a strong reflection on a still
// image, with its prediction (as diffgeo) and its frame.
//
// The background level is the value of rank floor(n/2) (1-based, ascending)
// of the n dark-subtracted values of the reflection's pixels of class 0 or
// 1. Every pixel of class 2 or more with a value a above that level adds,
// at its corrected position (xc, yc), a to the total, a xc and a yc to the
// centroid sums, and a p^2, a q^2, a p q to the spread sums, p and q being
// the components of the pixel's unit laboratory direction along frame
// columns 1 and 2 (so the spreads are measured against the predicted
// diffracted beam, not against the centroid). Spreads in degrees; the
// third is the correlation Sxy / sqrt(Sxx Syy) when that is defined (the
// raw Sxy otherwise).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "image/correction_tables.hpp"
#include "lib/small_linalg.hpp"
#include "lib/sorting.hpp"

namespace zirp {

struct SpotSize {
  float xcal = 0.0f, ycal = 0.0f;  // predicted position, pixels
  float xobs = 0.0f, yobs = 0.0f;  // centroid, pixels
  float total = 0.0f;              // summed signal above the level
  std::array<float, 3> spread{};   // two widths (degrees) and correlation
  float angle = 0.0f;              // Ewald-offset angle, degrees
  Mat3 frame{};                    // columns 1, 2 from profsys; column 3 zero
  int ier = -1;                    // 0; -1 failure; -2 no signal pixel above the background
};

// spotsize of the reflection h whose pixels are `records` (its run of
// LabelledPixel records) on the segment with pixel-to-laboratory matrix
// qedsl, axes ed, pixel size qx, qy, origin orgx, orgy and distance f.
// image, dark and cls hold nx values per row. Each failure returns at once
// with the outputs it has: an empty run, an unreachable h (|angle| > 180) or
// parallel beams (xcal = ycal = 0); a ray missing the segment (xcal = ycal
// = 0); fewer than 3 background pixels (the level is undefined).
SpotSize spotsize(int32_t nx, const CorrectionTables& xy, std::span<const int32_t> image,
                  std::span<const int32_t> dark, std::span<const int8_t> cls,
                  std::span<const HklRecord> records, const Vec3& h, const Vec3& s0,
                  const Mat3& qedsl, const Mat3& ed, float qx, float qy, float orgx, float orgy,
                  float f);

}  // namespace zirp
