// Sequential byte access to an image file read as fixed blocks of 4096
// bytes through one block buffer: byte p (0-based offset) lies in block
// p / 4096 at position p % 4096. A new block is read only when the next byte
// lies outside the block held. The last block may be partly present; its
// bytes are readable up to the file's last byte, and only a byte past the
// end counts as a read failure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "image/block_file.hpp"

namespace zirp {

class BlockCursor {
 public:
  static constexpr int64_t kBlockLength = 4096;

  explicit BlockCursor(const BlockFile& file) : file_(file) {}

  // Loads block 0 and stands at offset 0; false when it cannot be read.
  bool start() { return seek(0); }

  // Stands at byte offset p; false when p is past the end of the file or its
  // block cannot be read.
  bool seek(int64_t p) {
    if (p < 0) return false;
    int64_t k = p / kBlockLength;
    if (k != block_ && !load(k)) return false;
    pos_ = static_cast<size_t>(p - k * kBlockLength);
    return pos_ < len_;
  }

  // The next byte; false when it lies past the end or cannot be read.
  bool next(uint8_t& b) {
    if (pos_ >= len_ && !load(block_ + 1)) return false;
    b = bytes()[pos_++];
    return true;
  }

  // The bytes of the block held from the current position on, for callers
  // that consume several at once; advance() moves past n of them.
  std::span<const uint8_t> window() const { return {bytes() + pos_, len_ - pos_}; }
  void advance(size_t n) { pos_ += n; }

  // 0-based offset of the next byte, and the 1-based number of the block held.
  int64_t offset() const { return block_ * kBlockLength + static_cast<int64_t>(pos_); }
  int64_t block_number() const { return block_ + 1; }

 private:
  bool load(int64_t k) {
    int64_t got = file_.read_block(k, buf_);
    if (got <= 0) return false;
    block_ = k;
    pos_ = 0;
    len_ = static_cast<size_t>(got);
    return true;
  }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(buf_.data()); }

  const BlockFile& file_;
  std::array<std::byte, kBlockLength> buf_{};
  int64_t block_ = -1;
  size_t pos_ = 0;
  size_t len_ = 0;
};

}  // namespace zirp
