// Initial scale factors of the consistently indexed images (prepscal) and
// the logarithmic least-squares fit behind them (logscale).
//
// For every listed image and every unique reflection u it measured, the
// image's intensity R = sum IOBS / sum Q and its error S = sqrt(sum SIGMA^2)
// / sum Q over its usable observations of u give one pair y = ln R with
// weight w = (R / S)^2. Pairs of reflections measured on at least two
// listed images are fitted by y ~ K(image) + G(reflection) with weights w
// (logscale: alternating mean shifts with an over-relaxation step, at most
// 300 cycles). Images connected through shared reflections form subsets
// (union-find keeping the smallest list position as the label); each
// subset's K is brought to a weighted mean of 0, and the factor of an image
// is exp(K): positive for the largest subset, negative for the others, -1
// for |K| >= 30, 0 without a fit.
//
// Cost: per image only the reflections it touched are summed and visited
// (sorted, so pairs come in increasing reflection order); the fit is
// linear in the number of pairs per cycle.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "scaling/scaling_job.hpp"

namespace zirp {

struct InitialScaling {
  int32_t pairs_used = 0;              // image-reflection pairs that entered the fit
  int32_t outliers = 0;                // always 0
  std::vector<int32_t> subset_sizes;   // one per disjunct subset, largest first
  std::vector<float> factor;           // per list position
  float max_shift = 0.0f;              // shift of the fit's last cycle
};

// The scale factors of the images `list` (0-based image numbers, in
// increasing order). `chosen` holds each observation's unique-reflection
// number (1..nslot, <= 0 none) under its image's chosen indexing.
InitialScaling prepscal(std::span<const int32_t> list, std::span<const ImageParameters> images,
                        std::span<const ObservationRecord> rec, std::span<const int32_t> chosen,
                        int32_t nslot);

// One pair of the fit: reflection 0..nu-1, image 0..nimg-1, y and w
// (single precision, 16 bytes a pair; the fit sums in double precision).
struct LogPair {
  int32_t u = 0;
  int32_t image = 0;
  float y = 0.0f;
  float w = 0.0f;
};

// Fits y ~ K(image) + G(reflection); `G` (nu values, content on entry
// ignored) and `K` (nimg values) receive the fit. Returns the last shift.
double logscale(int32_t nu, int32_t nimg, std::span<const LogPair> pairs, std::span<double> G,
                std::span<double> K);

// The initial scaling of the job (after the consistent indexing): the images
// with CHOICE > 0 scaled by prepscal with their observations' numbers
// `chosen`, the summary written (listing, then standard output), each
// image's SCALE multiplied by its factor and an image whose factor is not
// positive excluded (CHOICE 0). No image to scale ends the process.
void initial_scale_factors(ScalingJob& job, std::span<const int32_t> chosen);

}  // namespace zirp
