// Test helpers for building files byte by byte: a growing byte image with
// 8/16/32-bit values in either byte order, and a scratch file named after
// the running test, removed when the object ends.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace zirp::test {

enum class Order { Little, Big };
inline Order order_of(bool big) { return big ? Order::Big : Order::Little; }

struct Bytes {
  std::vector<uint8_t> v;

  size_t size() const { return v.size(); }
  Bytes& u8(uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    return *this;
  }
  Bytes& u16(uint32_t x, Order o) {
    if (o == Order::Little) return u8(x).u8(x >> 8);
    return u8(x >> 8).u8(x);
  }
  Bytes& u32(uint32_t x, Order o) {
    if (o == Order::Little) return u8(x).u8(x >> 8).u8(x >> 16).u8(x >> 24);
    return u8(x >> 24).u8(x >> 16).u8(x >> 8).u8(x);
  }
  Bytes& i32(int32_t x, Order o) { return u32(static_cast<uint32_t>(x), o); }
  Bytes& f32(float x, Order o) { return u32(std::bit_cast<uint32_t>(x), o); }
  Bytes& text(std::string_view s) {
    v.insert(v.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& append(const std::vector<uint8_t>& more) {
    v.insert(v.end(), more.begin(), more.end());
    return *this;
  }
  // Pads with `fill` up to `n` bytes in all.
  Bytes& pad_to(size_t n, uint8_t fill = 0) {
    if (v.size() < n) v.resize(n, fill);
    return *this;
  }
  void put_u16_at(size_t at, uint32_t x, Order o) {
    Bytes b;
    b.u16(x, o);
    v[at] = b.v[0];
    v[at + 1] = b.v[1];
  }
  void put32_at(size_t at, uint32_t x, Order o) {
    Bytes b;
    b.u32(x, o);
    for (size_t k = 0; k < 4; ++k) v[at + k] = b.v[k];
  }
};

// A scratch file named after the running test and process.
class ScratchFile {
 public:
  explicit ScratchFile(std::string_view name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string stem = info ? std::string(info->test_suite_name()) + "." + info->name() : "t";
    path_ = (std::filesystem::temp_directory_path() /
             (stem + "." + std::to_string(::getpid()) + "." + std::string(name)))
                .string();
  }
  ScratchFile(std::string_view name, const Bytes& b) : ScratchFile(name) { write(b.v); }
  ~ScratchFile() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& path() const { return path_; }
  const std::string& write(const std::vector<uint8_t>& b) const {
    std::ofstream f(path_, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return path_;
  }

 private:
  std::string path_;
};

}  // namespace zirp::test
