// The dark-current table BLANK.cbf of the INIT step (blank): the pixel
// values of the dark-current image as read, in raw pixel units, or, when
// no image is named, the constant rnd(OFFSET) (halves away from zero) in
// every pixel. The first word of the DARK_CURRENT_IMAGE text is the file
// name; a second word of 2 to 10 characters its format word (otherwise
// every reader is tried). A named image that cannot be found, or read as
// an NX x NY image, stops the step, so that no table is replaced: a user
// who names a dark-current image never gets the constant in its place.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "image/calibration_tables.hpp"

namespace zirp {

class StepReport;

// Fills `dark` (NX NY values, BLANK.cbf's entries), reading a named image
// on handle `unit`, with the section's lines. A named image that cannot be
// used ends the run with " !!! ERROR !!! CANNOT READ DARK_CURRENT_IMAGE= "
// and its name (or, for an image of another size, " !!! ERROR !!!
// DARK_CURRENT_IMAGE= ", its name and " IS NOT A <NX> BY <NY> IMAGE"),
// then "; "BLANK.cbf", "GAIN.cbf" AND "BKGINIT.cbf" NOT CHANGED".
void blank(StepReport& report, int unit, int32_t NX, int32_t NY, int reader_flag, float OFFSET,
           std::string_view DARK_CURRENT_IMAGE, std::span<int32_t> dark);

// rnd(v), halves away from zero; a value beyond 32 bits gives the nearest
// end of the range, NaN gives 0.
int32_t nearest_int(float v);

}  // namespace zirp
