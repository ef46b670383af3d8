// Pixel classes of one image for the integration: -3 no valid value
// (pixel value < 0), 0 background, 1 a pixel in a locally non-flat
// neighbourhood, 2 such a pixel that itself stands out from its window.
//
// For the window of (2a+1) x (2b+1) pixels around a centre (cut at the
// first column and row, never reaching past the last, since the last a
// columns and b rows are never a centre), with n valid pixels and the sums
// S1, S2 of their dark-subtracted values d and d^2:
//   signal when DCUT g mu < sigma^2, mu = S1/n, sigma^2 the sample variance;
//   class 2 when z = (d - m)/sqrt(g m) > ZCUT, m the mean of the others.
// g is the centre's gain (pixel-value units per photon). A centre is tested
// only when it is valid, S1 > 0 and n >= 3.
//
// The window sums run through per-column sums over the last 2b+1 rows and
// a running sum over the last 2a+1 columns, kept exactly in integers, so the
// cost per pixel does not depend on a and b and the sums never drift. The
// image is read in one pass (each row again, from the cache, when it leaves
// the window), and the classes are counted as their rows are done.
// Pixel arrays: nx values per row, x fastest, pixel (x, y) 1-based at
// x - 1 + nx (y - 1). Re-entrant; the caller's work area holds the sums.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace zirp {

inline constexpr int8_t kClassUnusable = -3;

// Running column sums of pixclas; keep one per thread and reuse it for
// every image (it grows to the widest image once).
struct PixclasWork {
  std::vector<int64_t> n, s1;         // per column: valid pixels, sum of d
  std::vector<uint64_t> s2_64;        // per column: sum of d^2 (64-bit form)
  std::vector<unsigned __int128> s2;  // per column: sum of d^2 (128-bit form)
  std::vector<float> gains;           // the gains of one row
};

// Fills `gains` (nx values) with the gains of row y (1-based).
using GainRow = std::function<void(int32_t y, std::span<float> gains)>;

struct PixelClassCounts {
  int32_t nclass0 = 0;  // pixels of class 0
  int32_t nsig = 0;     // pixels of class 1 or 2
};

// Classifies every pixel of the image. When 2a+1 < 1, 2b+1 < 1,
// 2a+1 > nx or 2b+1 > ny nothing happens: cls is left as it was and both
// counts are 0. dark, image and cls hold nx ny values; the gains of each
// row come from gain_row, called once per row that holds centres, in
// increasing y.
PixelClassCounts pixclas(int32_t a, int32_t b, int32_t nx, int32_t ny, float zcut, float dcut,
                         const GainRow& gain_row, std::span<const int32_t> dark,
                         std::span<const int32_t> image, std::span<int8_t> cls, PixclasWork& work);
// The same with the gains as one array of nx ny values.
PixelClassCounts pixclas(int32_t a, int32_t b, int32_t nx, int32_t ny, float zcut, float dcut,
                         std::span<const float> gainpix, std::span<const int32_t> dark,
                         std::span<const int32_t> image, std::span<int8_t> cls, PixclasWork& work);

}  // namespace zirp
