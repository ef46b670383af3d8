// The initial background table BKGINIT.cbf of the INIT step: per pixel the
// mean dark-subtracted value (pixel units) of the background images, each
// image first brought to the level of the images before it by a scale
// factor, with the pixels that markspot finds above background left out.
//
// Image loop, for every name-list position: untrusted pixels and values
// below MINIMUM_VALID_PIXEL_VALUE become -3 (each trusted pixel counts the
// images on which it was not valid in its I1BKG, from -1 up to 127);
// markspot (c = 3) labels the spot pixels; an image with background pixels
// counts. Its scale s = A / (n B) over the pixels that are background now
// and have a value already (A the sum of their running sums, B of their
// dark-subtracted values), 1 for the first image; each background pixel
// with d = (value - dark) s >= 0 adds d by the running rule
// (init_running_sum.hpp), every other pixel keeps its mean. The images of
// a round are read, marked and coded in parallel, one per thread; the
// scales and the accumulation follow in image order, each pass split into
// fixed blocks of rows, A summed per block and the blocks added in block
// order, so that the table is the same for any thread count
// (init_threads.hpp).
//
// After the loop: pixels invalid on at least min(n div 2, 100) images
// become untrusted; the sums become means; the pixels without a value
// (holes) are grouped (connect) and filled from the plane of the
// background around them (xset); the table is smoothed (fsmooth); the
// regions of background smaller than MINIMUM_FRACTION_OF_BACKGROUND_REGION
// of the largest one are dropped (rmset). BKGINIT.cbf holds rnd(100 b) for
// 0 <= 100 b < 2^31, -3 elsewhere.
#pragma once

#include <cfloat>
#include <cstdint>
#include <span>
#include <string_view>

#include "image/calibration_tables.hpp"

namespace zirp {

class StepReport;
struct InitImages;
struct InitWork;

// The numbers of one counted image's table line.
struct ImageBackground {
  float SCALE = 0.0f;
  float COUNTS = 0.0f;  // mean dark-subtracted value of its background pixels
  int32_t MSCALE = 0;   // pixels that set the scale
};

struct BackgroundSummary {
  int64_t K = 0;          // pixels with a valid background
  double mean = 0.0;      // their mean (their sum when K <= 1)
  float min = FLT_MAX;
  float max = 0.0f;
};

// What follows the image loop (n >= 1 counted images): untrusted pixels,
// means, holes filled, smoothing, pruning; the statistics of the result.
BackgroundSummary finish_background(float fraction, int32_t n, InitWork& w);

// The BKGINIT.cbf entry of a pixel's background b.
int32_t background_entry(float b);

// The image loop with its listing section: the running sums in w.BKGTAB
// and the number of counted images. A blank image name ends the run.
int32_t background_images(StepReport& report, const InitImages& images, InitWork& w);

// The table after the loop (n counted images), its summary lines, and
// BKGINIT.cbf's entries in w.image. No counted image or no pixel with a
// background end the run.
void background_result(StepReport& report, float fraction, int32_t n, InitWork& w);

}  // namespace zirp
