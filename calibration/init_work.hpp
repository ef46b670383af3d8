// The working storage of one INIT step: the detector's numbers and the
// per-pixel arrays that the dark-current, gain and background passes hand
// on in memory. Every array holds NX x NY values, x fastest; pixel (x, y),
// 1-based, is element x + NX (y - 1).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace zirp {

struct InitWork {
  int32_t NX = 0;
  int32_t NY = 0;
  int32_t NBX = 0;  // half-widths of the gain boxes and background windows
  int32_t NBY = 0;
  int32_t MINIMUM_VALID_PIXEL_VALUE = 0;
  std::span<const std::array<int32_t, 4>> SEGMENT;  // first x, last x, first y, last y

  std::vector<int8_t> I1BKG;     // trusted-pixel mask: -1 trusted, -3 untrusted
  std::vector<int32_t> dark;     // dark current, raw pixel units
  std::vector<int32_t> image;    // the image of the first thread; each table before it is written
  std::vector<float> GAINTAB;    // gain per pixel (pixel units per photon); -1 none
  std::vector<float> BKGTAB;     // background per pixel (pixel units)
  std::vector<int32_t> LABELS;   // spot marks, then the region labels

  InitWork(int32_t nx, int32_t ny) : NX(nx), NY(ny) {
    const size_t n = pixels();
    I1BKG.resize(n);
    dark.resize(n);
    image.resize(n);
    GAINTAB.resize(n);
    BKGTAB.resize(n);
    LABELS.resize(n);
  }

  size_t pixels() const {
    return static_cast<size_t>(NX > 0 ? NX : 0) * static_cast<size_t>(NY > 0 ? NY : 0);
  }

  // The image buffer of thread k (0-based) of the image loops: `image` for
  // the first, buffers made on demand for the others. Their values are
  // left unset, so that each is first written, page by page, by its own
  // thread.
  std::span<int32_t> thread_image(size_t k) {
    if (k == 0) return image;
    while (more_images_.size() < k)
      more_images_.push_back(std::make_unique_for_overwrite<int32_t[]>(pixels()));
    return {more_images_[k - 1].get(), pixels()};
  }

 private:
  std::vector<std::unique_ptr<int32_t[]>> more_images_;
};

}  // namespace zirp
