// Image names from a name template: the first run of "?" in the template's
// first word is replaced by the image number, written with leading zeros in
// as many places as the run has "?".
//
// The first name made in a process also records where that run lies in the
// template (1-based columns of its first and last "?"); the detector-data
// plug-in reads the image number back out of a name at those columns. The
// record is written once, by whichever thread makes the first name, and
// both columns are seen together or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zirp {

// The name of image `number` (0 .. 99999999); empty when no name can be
// made: a negative or too large number, a blank template, no "?" in the
// first word, a one-character word in column 1, or a number with more
// digits than the run has places. Safe to call from any number of threads.
std::string getnam(int32_t number, std::string_view name_template);

// The first successful getnam of the process records the columns of the
// "?" run in the plug-in's state (generic_data_plugin::template_positions).

}  // namespace zirp
