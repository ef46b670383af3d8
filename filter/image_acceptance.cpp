// One FILTER task (see image_acceptance.hpp).
#include "filter/image_acceptance.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/expand_image.hpp"
#include "image/getfrm.hpp"
#include "image/image_types.hpp"
#include "lib/fatal.hpp"
#include "lib/text_fields.hpp"
#include "worker/image_name.hpp"

namespace zirp {
namespace {

constexpr int8_t kUntrusted = -3;

// Reads the image into `pixels`; true only for a complete NX x NY image.
bool read_image(const FilterInput& in, int unit, const std::string& file,
                std::span<int32_t> pixels) {
  std::string format(in.images.IMGFORMAT);  // a fresh copy: the reader writes its word back
  ImageHeader header;
  const int32_t ier = getfrm(0, unit, file, pixels, format, header);
  // A reader may stop after the header when the image is larger than the
  // array and fills only its front when it is smaller: either way the
  // array would hold pixels of the task's previous image.
  return ier == kImageOk && header.nx == in.NX && header.ny == in.NY;
}

}  // namespace

UnusablePixels::UnusablePixels(std::span<const int8_t> mask, int32_t lowest_valid)
    : mask_(mask), lowest_valid_(lowest_valid) {
  for (size_t i = 0; i < mask.size();) {
    if (mask[i] != kUntrusted) {
      ++i;
      continue;
    }
    const size_t first = i;
    while (i < mask.size() && mask[i] == kUntrusted) ++i;
    untrusted_.push_back({first, i - first});
  }
}

void UnusablePixels::mark(std::span<int32_t> pixels) const {
  if (lowest_valid_ <= 0) {
    for (const Run& r : untrusted_) std::fill_n(pixels.begin() + r.first, r.count, kNoPixel);
    return;
  }
  // Every pixel, four at a time.
  using Ints = int32_t __attribute__((vector_size(16)));
  using Bytes = int8_t __attribute__((vector_size(4)));
  const size_t n = std::min(mask_.size(), pixels.size());
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    Ints v;
    Bytes m;
    std::memcpy(&v, &pixels[i], sizeof v);
    std::memcpy(&m, &mask_[i], sizeof m);
    const Ints bad = (__builtin_convertvector(m, Ints) == kUntrusted) | (v < lowest_valid_);
    v = (v & ~bad) | ((Ints{} + kNoPixel) & bad);
    std::memcpy(&pixels[i], &v, sizeof v);
  }
  for (; i < n; ++i) {
    if (mask_[i] == kUntrusted || pixels[i] < lowest_valid_) pixels[i] = kNoPixel;
  }
}

int32_t good_boxes_of_image(const FilterInput& in, const UnusablePixels& unusable,
                            std::span<int32_t> pixels, int64_t capacity, GoodBoxScratch& scratch) {
  unusable.mark(pixels);
  int32_t good = 0;
  for (const std::array<int32_t, 4>& segment : in.SEGMENT.first(static_cast<size_t>(in.NSEG))) {
    good += gainseg1(in.NX, in.NY, pixels, segment, capacity, in.NBX, in.NBY, scratch);
  }
  return good;
}

void filter1(const FilterInput& in, const FilterTask& task, std::span<const std::string> names,
             const UnusablePixels& unusable, int64_t capacity, std::span<uint8_t> accept) {
  std::vector<int32_t> pixels(static_cast<size_t>(in.NX) * static_cast<size_t>(in.NY));
  GoodBoxScratch scratch;
  std::string file;
  for (int32_t p = task.images.first; p <= task.images.last; ++p) {
    const std::string name = image_file_name(in.images.IMAGE_DIRECTORY, names[p - 1]);
    if (trim_right(name).empty()) fatal_error("ILLEGAL FRAME-NAME CONSTRUCT");
    int32_t good = 0;
    if (expandimage(in.SECONDS, name, task.scratch, file) == 0 &&
        read_image(in, task.unit, file, pixels)) {
      good = good_boxes_of_image(in, unusable, pixels, capacity, scratch);
    }
    if (good > in.minimum_good_pixels) accept[p - 1] = 1;
  }
}

}  // namespace zirp
