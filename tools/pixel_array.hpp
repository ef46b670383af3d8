// A large pixel array of signed 32-bit values, all 0 at first, laid out
// in 2 MB pages where the system grants them: a 1475 x 1679 image then
// costs a handful of page faults on first touch instead of some 2,400,
// which on virtual machines is most of a one-image run's time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zirp {

class PixelArray {
 public:
  PixelArray() = default;
  // Throws std::bad_alloc when the memory cannot be had.
  explicit PixelArray(size_t n);
  ~PixelArray();
  PixelArray(PixelArray&& o) noexcept { *this = static_cast<PixelArray&&>(o); }
  PixelArray& operator=(PixelArray&& o) noexcept;
  PixelArray(const PixelArray&) = delete;
  PixelArray& operator=(const PixelArray&) = delete;

  std::span<int32_t> span() { return {data_, size_}; }
  std::span<const int32_t> span() const { return {data_, size_}; }
  size_t size() const { return size_; }

 private:
  void release();
  void* map_ = nullptr;  // the whole mapping
  size_t map_bytes_ = 0;
  int32_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace zirp
