// One FILTER task (filter1): for each image of the task's share of the job
// block, the image's file name from its list entry, the file looked for
// (waiting up to SECONDS, decompressed into the task's scratch file when
// needed), its pixels read, untrusted pixels (mask byte -3) and pixels
// below MINIMUM_VALID_PIXEL_VALUE set to -3, and the good boxes counted
// over all segments (good_boxes.hpp). The image is accepted when it has
// more good boxes than the acceptance threshold. An image that cannot be
// found or read, or whose size is not NX x NY, has no good box.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "filter/filter.hpp"
#include "filter/good_boxes.hpp"
#include "worker/job_split.hpp"

namespace zirp {

struct FilterTask {
  int unit = 0;          // file handle for reading the task's images
  std::string scratch;   // SCRATCH_nnkk.tmp, for decompressed copies
  PositionRange images;  // positions in the job block
};

// The image file name of a list entry: with a "?" in the directory or name
// template, the entry read as an image number in free format and put into
// the template (getnam); else the directory without trailing blanks
// followed by the entry. Empty when no name can be made (an entry that is
// not a number counts so).
std::string filter_image_name(std::string_view directory_or_template, std::string_view entry);

// Marks the untrusted and too low pixels of an NX x NY image with -3 and
// returns its good boxes over all segments.
int32_t good_boxes_of_image(const FilterInput& in, std::span<int32_t> pixels, int64_t capacity,
                            GoodBoxScratch& scratch);

// Runs the task: sets accept[p - 1] to 1 for each accepted image of block
// position p. `names` holds the job block's entries (positions 1..).
// A blank image name ends the process with
// " !!! ERROR !!! ILLEGAL FRAME-NAME CONSTRUCT".
void filter1(const FilterInput& in, const FilterTask& task, std::span<const std::string> names,
             int64_t capacity, std::span<uint8_t> accept);

}  // namespace zirp
