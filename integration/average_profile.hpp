// The average reflection profile of an image on the profile grid.
//
// Profile grid: (2n+1) x (2n+1) points (i, j), i, j = -n..n, point (i, j)
// at (i + n) + (2n+1)(j + n); NG = (2n+1)^2. The profile range PRANGE
// (degrees) corresponds to n + 0.5 grid steps, so one step is
// PRANGE/(n + 0.5) degrees. A profile slot holds 2 NG values: the profile,
// then its weights or mask.
//
// pix2ewald: the profile of one reflection. Its pixels are mapped onto the
// grid (profile_grid.hpp); the background pixels (class 0) give a plane in
// u, v (slopes only when the normal determinant exceeds 0.1) whose value is
// subtracted, and every pixel of the grid box (|u|, |v| <= n + 1) spreads
// its signal and its area bilinearly onto the four grid points around it.
// A point that received at most half of the mean pixel area is 0 with mask
// 0, the others hold signal per unit area with mask 1. The centroid is
// the signal-weighted mean of the whole-pixel coordinates of the class-2
// pixels with positive signal, then corrected at its nearest pixel's node.
//
// addprof: each slot is scaled to a largest |value| of 1 and summed, with
// its mask; points reached by more than 20 % of the best-covered point's
// count take the mean, the others are outside the usable grid. The average
// is scaled to a largest |value| of 1, its signal region is the usable
// points above CUT, and it is normalised to sum 1 over that region. The
// widths are the root mean square i and j over the region, in degrees,
// and the correlation their normalised cross moment.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "image/correction_tables.hpp"
#include "lib/small_linalg.hpp"
#include "lib/sorting.hpp"

namespace zirp {

struct ReflectionProfile {
  float xobs = 0.0f;  // centroid, pixels (0 without signal pixels)
  float yobs = 0.0f;
  int32_t nback = 0;    // background pixels found
  int32_t nsigpix = 0;  // signal pixels of the centroid
  int32_t maxc = 0;     // largest pixel value in the grid box
};

// pix2ewald over the reflection's records (its run of LabelledPixel
// records) into `slot` (2 (2n+1)^2 values). cls and image hold the image's
// classes and pixel values (nx per row); qedsl is the segment's
// pixel-to-laboratory matrix, frame the reflection frame of diffgeo. With
// fewer than 6 background pixels the slot stays zero and nsigpix and maxc
// are 0. PRANGE <= 0 or n < 1 stops the process with
// " !!! ERROR !!! ASSERT VIOLATION IN "PIX2EWALD"".
ReflectionProfile pix2ewald(std::span<const HklRecord> records, std::span<const int8_t> cls,
                            const Mat3& qedsl, const Mat3& frame, int32_t nx,
                            std::span<const int32_t> image, const CorrectionTables& xy,
                            float prange, int32_t n, std::span<float> slot);

struct ProfileAverage {
  int32_t nprof = 0;         // profiles used; 0 when the average is empty
  int32_t ncut = 0;          // points in the signal region
  std::array<float, 3> w{};  // widths w1, w2 (degrees), correlation rho
};

// addprof over the nr slots (nr 2 ng values) into avg (2 ng values): first
// half the normalised average, second half the same restricted to its
// signal region (0 elsewhere). ng must be (2n+1)^2, otherwise the process
// stops with " !!! ERROR !!! ASSERTION in "ADDPROF"" (nr < 1 returns an
// all-zero average first).
ProfileAverage addprof(float prange, int32_t n, int32_t ng, int32_t nr,
                       std::span<const float> slots, float cut, std::span<float> avg);

}  // namespace zirp
