// The gain table GAIN.cbf of the INIT step (mkgtbl): per pixel the factor
// relating Poisson-distributed X-ray counts to pixel values,
// gain x counts = pixel value - dark current.
//
// With 0 < GAIN < 1000 the table is that constant. Otherwise it is measured
// on the images of the name list: on each image (untrusted pixels and
// values below MINIMUM_VALID_PIXEL_VALUE set to -3) gainseg
// (lib/gain_estimate.hpp) gives every segment a mean gain and a smoothed
// map of box gains (boxes of 2 NBX + 1 by 2 NBY + 1 pixels); an image with
// at least one accepted box counts, and each pixel of a segment takes its
// box's gain by the running rule (init_running_sum.hpp). After the last
// image the sums are divided by the number of counted images.
//
// GAIN.cbf holds rnd(1000 g) (at most 1048576) for every pixel with a
// gain g > 0, -3 elsewhere (constant case: -3 at the untrusted pixels).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "image/calibration_tables.hpp"

namespace zirp {

class StepReport;
struct InitImages;
struct InitWork;

// Largest table entry, 2^20.
inline constexpr int32_t kLargestGainEntry = 1'048'576;

// Fills w.GAINTAB (the constant, or the measured gain with -1 where there is
// none), reading the images into the threads' buffers
// (InitWork::thread_image). The listing lines go to `report`; a blank image
// name, no counted image or no positive gain end the run.
void mkgtbl(StepReport& report, const InitImages& images, float GAIN, InitWork& w);

// GAIN.cbf's entries (NX NY values) from w.GAINTAB as mkgtbl left it, GAIN
// the value mkgtbl was given: 1000 times the constant on every trusted
// pixel, or each pixel's measured gain (gain_entry); -3 where there is none.
void gain_table_entries(const InitWork& w, float GAIN, std::span<int32_t> entries);

// The GAIN.cbf entry of a pixel's gain.
int32_t gain_entry(float g);

}  // namespace zirp
