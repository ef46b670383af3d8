// One FILTER task (filter1): for each image of the task's share of the job
// block, the image's file name from its list entry
// (worker/image_name.hpp), the file looked for (waiting up to SECONDS,
// decompressed into the task's scratch file when needed), its pixels read,
// untrusted pixels (mask byte -3) and pixels below
// MINIMUM_VALID_PIXEL_VALUE set to -3, and the good boxes counted over all
// segments (good_boxes.hpp). The image is accepted when it has
// more good boxes than the acceptance threshold. An image that cannot be
// found or read, or whose size is not NX x NY, has no good box.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "filter/filter.hpp"
#include "filter/good_boxes.hpp"
#include "worker/job_split.hpp"

namespace zirp {

struct FilterTask {
  int unit = 0;          // file handle for reading the task's images
  std::string scratch;   // SCRATCH_nnkk.tmp, for decompressed copies
  PositionRange images;  // positions in the job block
};

// The untrusted pixels of the mask (bytes -3) as runs of consecutive
// pixels, found once per job, and the marking of an image's unusable
// pixels. The box statistics skip every pixel below 0 alike, so when the
// lowest valid value is 0 or less only the untrusted runs need writing
// (a pixel below such a value is below 0 already); otherwise every pixel
// is tested.
class UnusablePixels {
 public:
  UnusablePixels(std::span<const int8_t> mask, int32_t lowest_valid);
  // Sets the untrusted pixels, and those below the lowest valid value when
  // it is above 0, to -3 (pixels.size() == mask.size()).
  void mark(std::span<int32_t> pixels) const;

 private:
  struct Run {
    size_t first = 0;
    size_t count = 0;
  };
  std::span<const int8_t> mask_;
  int32_t lowest_valid_ = 0;
  std::vector<Run> untrusted_;
};

// Marks the unusable pixels of an NX x NY image and returns its good boxes
// over all segments.
int32_t good_boxes_of_image(const FilterInput& in, const UnusablePixels& unusable,
                            std::span<int32_t> pixels, int64_t capacity, GoodBoxScratch& scratch);

// Runs the task: sets accept[p - 1] to 1 for each accepted image of block
// position p. `names` holds the job block's entries (positions 1..).
// A blank image name ends the process with
// " !!! ERROR !!! ILLEGAL FRAME-NAME CONSTRUCT".
void filter1(const FilterInput& in, const FilterTask& task, std::span<const std::string> names,
             const UnusablePixels& unusable, int64_t capacity, std::span<uint8_t> accept);

}  // namespace zirp
