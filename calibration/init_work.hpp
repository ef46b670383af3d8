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

// n values whose storage is left unset when made: its pages are first
// written (and so mapped) by whichever threads first fill it.
template <class T>
class PixelArray {
 public:
  explicit PixelArray(size_t n) : data_(std::make_unique_for_overwrite<T[]>(n)), size_(n) {}
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  size_t size() const { return size_; }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

 private:
  std::unique_ptr<T[]> data_;
  size_t size_;
};

struct InitWork {
  int32_t NX = 0;
  int32_t NY = 0;
  int32_t NBX = 0;  // half-widths of the gain boxes and background windows
  int32_t NBY = 0;
  int32_t MINIMUM_VALID_PIXEL_VALUE = 0;
  std::span<const std::array<int32_t, 4>> SEGMENT;  // first x, last x, first y, last y

  // Made unset; init first writes each, a block of rows per thread.
  PixelArray<int8_t> I1BKG;     // trusted-pixel mask: -1 trusted, -3 untrusted
  PixelArray<int32_t> dark;     // dark current, raw pixel units
  PixelArray<int32_t> image;    // the image of the first thread; at the end BKGINIT.cbf's entries
  PixelArray<float> GAINTAB;    // gain per pixel (pixel units per photon); -1 none
  PixelArray<float> BKGTAB;     // background per pixel (pixel units)
  PixelArray<int32_t> LABELS;   // spot marks, the region labels, at the end GAIN.cbf's entries

  InitWork(int32_t nx, int32_t ny)
      : NX(nx),
        NY(ny),
        I1BKG(pixels()),
        dark(pixels()),
        image(pixels()),
        GAINTAB(pixels()),
        BKGTAB(pixels()),
        LABELS(pixels()) {}

  size_t pixels() const {
    return static_cast<size_t>(NX > 0 ? NX : 0) * static_cast<size_t>(NY > 0 ? NY : 0);
  }

  // The image buffer of thread k (0-based) of the image loops: `image` for
  // the first, buffers made on demand for the others. Their values are
  // left unset, so that each is first written, page by page, by its own
  // thread.
  std::span<int32_t> thread_image(size_t k) {
    if (k == 0) return image;
    while (more_images_.size() < k) more_images_.emplace_back(pixels());
    return more_images_[k - 1];
  }

 private:
  std::vector<PixelArray<int32_t>> more_images_;
};

}  // namespace zirp
