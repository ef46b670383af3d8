// Byte access to an open image file that is addressed as fixed-length
// blocks (bytes from 0, block k holding bytes k*L .. k*L+L-1): sequential
// (next, read, or the bytes held through window and advance) from a
// position that seek sets, and positioned (fetch).
//
// A block is read when the position first needs one of its bytes. How the
// last block counts depends on the format:
//   Whole   - a block that lies partly beyond the end of the file cannot be
//             read: none of its bytes is available;
//   Partial - the last block supplies the bytes the file holds; a byte past
//             the end of the file cannot be read.
// The stream reads either through the caller's buffer of one block (whose
// size is the block length), one block per read, or through a buffer of its
// own, several blocks per read. Which bytes are available is the same
// either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "image/block_file.hpp"

namespace zirp {

class BlockStream {
 public:
  enum class LastBlock { Whole, Partial };

  // Blocks of `block_length` bytes, read several at a time.
  BlockStream(const BlockFile& file, int64_t block_length, LastBlock last);
  // Blocks of block.size() bytes, read one at a time into `block`.
  BlockStream(const BlockFile& file, std::span<std::byte> block, LastBlock last);
  BlockStream(const BlockStream&) = delete;
  BlockStream& operator=(const BlockStream&) = delete;

  int64_t position() const { return pos_; }
  void seek(int64_t pos) { pos_ = pos; }

  // Next byte; false when it cannot be read (the position stays).
  bool next(uint8_t& b) {
    const int64_t i = pos_ - buf_start_;
    if (i >= 0 && i < avail_) {
      b = static_cast<uint8_t>(buf_[static_cast<size_t>(i)]);
      ++pos_;
      return true;
    }
    return next_slow(b);
  }

  // Copies the next out.size() bytes; returns how many could be read (fewer
  // only when a block cannot be read). The position moves past them.
  size_t read(std::span<std::byte> out);

  // Copies out.size() bytes from `pos` on; false when any of them cannot be
  // read. The position moves past the bytes read.
  bool fetch(int64_t pos, std::span<std::byte> out) {
    seek(pos);
    return read(out) == out.size();
  }

  // The bytes held from the position on, for callers that consume several
  // at once (the block of the position is read first when none of them is
  // held); empty when the byte at the position cannot be read. advance()
  // moves past n of them.
  std::span<const uint8_t> window() {
    int64_t i = pos_ - buf_start_;
    if (i < 0 || i >= avail_) {
      if (!load(pos_)) return {};
      i = pos_ - buf_start_;
    }
    return {reinterpret_cast<const uint8_t*>(buf_.data()) + i, static_cast<size_t>(avail_ - i)};
  }
  void advance(size_t n) { pos_ += static_cast<int64_t>(n); }

 private:
  bool load(int64_t pos);
  bool next_slow(uint8_t& b);

  const BlockFile& file_;
  int64_t block_ = 1;
  LastBlock last_;
  std::vector<std::byte> own_;  // the buffer when the caller gives none
  std::span<std::byte> buf_;    // a whole number of blocks
  int64_t buf_start_ = 0;
  int64_t avail_ = 0;  // readable bytes of buf_ from buf_start_
  int64_t pos_ = 0;
};

}  // namespace zirp
