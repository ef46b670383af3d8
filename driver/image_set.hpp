// After the end of ZIRP.INP: the image set and the derived parameters.
//
// In this order: the image list file is written (SHOTNUMBERS, from the data
// range of a name template, when no such file exists) or taken, the images
// are counted (NIMG) and the longest entry measured (NAMLEN), an entry that
// names the same image as an earlier one is refused, the first
// image is looked up and its header read for the format, the detector size
// and the pixel size that were not given, and then the remaining parameters
// are completed (derived_parameters.hpp). Errors end the run like those of
// the keyword reading (status 1).
#pragma once

#include <string_view>

#include "driver/input_parameters.hpp"
#include "driver/parse_status.hpp"

namespace zirp {

// The scratch file of the first image's lookup; never left behind.
inline constexpr std::string_view kParserScratch = "ZIRP.tmp";

// `unit` is the reader's file handle, free again once ZIRP.INP is closed;
// the list files and the first image are read on it. When an existing
// SHOTNUMBERS is taken instead of DATA_RANGE=, a note says so on standard
// output.
ParseStatus image_set(InputParameters& par, const KeywordMarks& marks, int unit);

}  // namespace zirp
