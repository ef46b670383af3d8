// Intensity of one reflection by profile fitting (or plain summation)
// against the image's average profile, with a local background.
//
// Units: pixel values and intensities in pixel-value units, T the gain in
// pixel-value units per photon (counts k = nint(D/T)); grid coordinates
// u, v in profile grid steps; F = a p, the grid area of the pixel times the
// profile value there (the pixel's expected fraction of the reflection).
//
// Background (estbkg): the counts of the pixels where the profile is small
// give, through bkgdom, the count range LO..HI of the background. Over the
// box pixels inside that range a least-squares fit in double precision of
// D - mean = bu (u - u_mean) + bv (v - v_mean) + bg (g - g_mean), each
// regressor used only when it has room to act (u, v spread over more than
// 2 steps; the Gaussian model g only with more than 14 background pixels
// and more than 3 pixels above 2 HI), gives each box pixel the background
// B = max(0, D_mean - bg g_mean + bu (u - u_mean) + bv (v - v_mean)).
//
// Intensity (summation) over the box pixels with B >= 0 and F > 0: with
// FIT, up to three passes of the weighted fit I = sum (D - B) q / sum f q,
// f = F / POBS, q = f / (I f + B), variance T / S3 + VB (S4 / S3)^2;
// without, the plain sum of D - B with variance N^2 VB + (HB + I) T;
// VB = BMEAN T / NBUSED is the variance of the background level.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "image/correction_tables.hpp"
#include "lib/small_linalg.hpp"
#include "lib/sorting.hpp"

namespace zirp {

// One pixel of the reflection's box (|u|, |v| <= n - 0.00001).
struct BoxPixel {
  int32_t x = 0, y = 0;      // pixel, 1-based
  double d = 0.0;            // pixel value - dark current
  float u = 0.0f, v = 0.0f;  // grid coordinates
  float g = 0.0f;            // Gaussian model of the reflection at (u, v)
  float f = 0.0f;            // expected fraction, grid area x profile value
};

struct BackgroundFit {
  double bmean = 0.0;  // mean background per box pixel
  int32_t nbused = 0;  // box pixels accepted as background
};

// estbkg: background of every box pixel into b (box.size() values) from
// the background list (the d of the pixels where the profile is at most
// 0.04). Nothing is written, and nbused is 0, with fewer than 6 listed
// values, t <= 0, or fewer than 6 counts in bkgdom's range.
BackgroundFit estbkg(float t, std::span<const double> background, std::span<const BoxPixel> box,
                     std::span<double> b);

struct SummationResult {
  float pobs = 0.0f;  // sum of F over the pixels used
  float i = 0.0f;     // intensity
  float v = 0.0f;     // its variance; 0 when nothing could be measured
  double res = 0.0;   // sum (B + I f - D)^2
  double spr = 0.0;   // sum (I f - I/N)^2
};

// summation over the box pixels with their backgrounds b.
SummationResult summation(bool fit, std::span<const BoxPixel> box, std::span<const double> b,
                          double bmean, int32_t nbused, float t);

struct ReflectionIntensity {
  int32_t nbused = 0;  // background pixels used
  int32_t maxc = 0;    // largest pixel value of the box pixels
  float xobs = 0.0f;   // centroid, pixels (0 when I <= 0 or no pixel counts)
  float yobs = 0.0f;
  float i = 0.0f;     // intensity, pixel-value units
  float v = 0.0f;     // its variance; 0 when the reflection cannot be measured
  float pobs = 0.0f;  // observed fraction of the profile
  float corr = 0.0f;  // profile correlation, -1..1
};

// estint: the reflection's records (its run of LabelledPixel records) on
// the grid of half-size n and range PRANGE (degrees) of the frame of
// diffgeo; `profile` is the average profile restricted to its signal
// region (NG values); w = (w1, w2, rho) the profile widths in degrees and
// correlation of the Gaussian model (rho limited to +-0.95); zsig the
// significance of a centroid pixel; t the reflection's gain (> 0); fit
// chooses profile fitting over summation. image and dark hold nx values
// per row. Unmeasurable reflections (invalid range, grid or widths, fewer
// than 6 box pixels or background values, fewer than 6 accepted
// background pixels) return v = 0.
ReflectionIntensity estint(std::span<const HklRecord> records, float zsig, float t,
                           const Mat3& qedsl, const Mat3& frame, int32_t nx,
                           std::span<const int32_t> image, std::span<const int32_t> dark,
                           const CorrectionTables& xy, float prange, const std::array<float, 3>& w,
                           int32_t n, std::span<const float> profile, bool fit);

}  // namespace zirp
