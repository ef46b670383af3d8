// Pixel array in an anonymous mapping (zero-filled by the system), aligned
// to 2 MB and marked for transparent huge pages (see pixel_array.hpp).
#include "tools/pixel_array.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace zirp {
namespace {
constexpr size_t kHugePage = size_t{2} << 20;
}  // namespace

PixelArray::PixelArray(size_t n) {
  if (n == 0) return;
  if (n > (SIZE_MAX - 2 * kHugePage) / sizeof(int32_t)) throw std::bad_alloc();
  const size_t bytes = (n * sizeof(int32_t) + kHugePage - 1) / kHugePage * kHugePage;
  map_bytes_ = bytes + kHugePage;  // room to align the start
  map_ = ::mmap(nullptr, map_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map_ == MAP_FAILED) {
    map_ = nullptr;
    throw std::bad_alloc();
  }
  const uintptr_t start =
      (reinterpret_cast<uintptr_t>(map_) + kHugePage - 1) / kHugePage * kHugePage;
#ifdef MADV_HUGEPAGE
  ::madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);  // a hint; refusal is harmless
#endif
  data_ = reinterpret_cast<int32_t*>(start);
  size_ = n;
}

PixelArray::~PixelArray() { release(); }

PixelArray& PixelArray::operator=(PixelArray&& o) noexcept {
  if (this != &o) {
    release();
    map_ = o.map_;
    map_bytes_ = o.map_bytes_;
    data_ = o.data_;
    size_ = o.size_;
    o.map_ = nullptr;
    o.map_bytes_ = 0;
    o.data_ = nullptr;
    o.size_ = 0;
  }
  return *this;
}

void PixelArray::release() {
  if (map_ != nullptr) ::munmap(map_, map_bytes_);
  map_ = nullptr;
  data_ = nullptr;
  size_ = 0;
}

}  // namespace zirp
