// A buffer for the large arrays of an INTEGRATE job (the dark table; per
// task the pixel values, classes and labelled pixels): allocated in 2 MB
// aligned blocks that the kernel is asked to back with huge pages, left
// uninitialised, so that a task's first image does not pay a page fault
// for every 4 kB of its tens of megabytes (on virtual machines each costs
// microseconds, and the faults of threads contend), and the scattered
// writes of the label sort stay within few pages of the TLB. Only the pages
// written are ever backed. Resizing keeps no contents; growing keeps them.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <type_traits>

namespace zirp {

template <class T>
class LargeBuffer {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  // n elements, uninitialised. A buffer that grows gets room for half as
  // many again, so that a size varying from image to image seldom
  // reallocates.
  void resize(size_t n) {
    if (n > capacity_) allocate(n + n / 2);
    size_ = n;
  }
  // n elements, the first size() of them kept (grown as resize does).
  void grow(size_t n) {
    if (n > capacity_) {
      LargeBuffer<T> larger;
      larger.allocate(n + n / 2);
      std::copy(begin(), end(), larger.begin());
      p_ = std::move(larger.p_);
      capacity_ = larger.capacity_;
    }
    size_ = n;
  }
  size_t size() const { return size_; }
  T* data() { return p_.get(); }
  const T* data() const { return p_.get(); }
  T& operator[](size_t i) { return p_[i]; }
  const T& operator[](size_t i) const { return p_[i]; }
  T* begin() { return p_.get(); }
  T* end() { return p_.get() + size_; }
  operator std::span<T>() { return {p_.get(), size_}; }
  operator std::span<const T>() const { return {p_.get(), size_}; }

 private:
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  std::unique_ptr<T[], Free> p_;
  void allocate(size_t n) {
    constexpr size_t kBlock = size_t{2} << 20;
    const size_t bytes = (n * sizeof(T) + kBlock - 1) / kBlock * kBlock;
    p_.reset(static_cast<T*>(std::aligned_alloc(kBlock, bytes)));
    if (!p_) throw std::bad_alloc();
    madvise(p_.get(), bytes, MADV_HUGEPAGE);  // advice only; ignored where unsupported
    capacity_ = bytes / sizeof(T);
  }

  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace zirp
