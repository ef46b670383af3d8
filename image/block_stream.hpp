// Sequential reading of an open image file that is addressed as fixed-length
// blocks (bytes from 0, block k holding bytes k*L .. k*L+L-1).
//
// A block is fetched when the position first needs one of its bytes. How the
// last block counts depends on the format:
//   Whole   - a block that lies partly beyond the end of the file cannot be
//             read: none of its bytes is available;
//   Partial - the last block supplies the bytes the file holds; a byte past
//             the end of the file cannot be read.
// Several blocks are fetched per read call; which bytes are available is the
// same as when reading one block at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "image/block_file.hpp"
#include "image/file_order.hpp"

namespace zirp {

class BlockStream {
 public:
  enum class LastBlock { Whole, Partial };

  BlockStream(const BlockFile& file, int64_t block_length, LastBlock last);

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

 private:
  bool load(int64_t pos);
  bool next_slow(uint8_t& b);

  const BlockFile& file_;
  int64_t block_ = 0;
  LastBlock last_;
  std::vector<std::byte> buf_;
  int64_t buf_start_ = 0;
  int64_t avail_ = 0;  // readable bytes of buf_ from buf_start_
  int64_t pos_ = 0;
};

// Reads out.size() 16-bit values in byte order `o`, taken as signed or
// unsigned, into `out`; returns how many were stored (fewer when a block
// cannot be read).
size_t read_16bit(BlockStream& s, ByteOrder o, bool is_signed, std::span<int32_t> out);

}  // namespace zirp
