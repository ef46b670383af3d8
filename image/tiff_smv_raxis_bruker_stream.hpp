// Reading the bytes of a TIFF, SMV, RAXIS or BRUKER image file in order:
// single bytes and short values fetched by byte position through a buffer
// of one fixed-length block (headers and directories), and runs of
// fixed-width items (pixels, overflow tables) read in large chunks.
//
// Both read what the file holds: a last block that is only partly present
// yields the bytes it has, and a byte past the end of the file (or a failed
// read) is a read failure.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "image/block_file.hpp"

namespace zirp {

// Byte positions count from 0 at the start of the file; the block in the
// buffer is block position / buffer size (counted from 0).
class BlockCursor {
 public:
  BlockCursor(const BlockFile& file, std::span<std::byte> buffer) : file_(file), buf_(buffer) {}

  // Copies out.size() bytes from position `pos` on; false when any of them
  // cannot be read.
  bool fetch(int64_t pos, std::span<std::byte> out) {
    const auto len = static_cast<int64_t>(buf_.size());
    if (pos < 0 || len == 0) return false;
    int64_t k = pos / len;
    int64_t at = pos - k * len;
    if (k == block_ && at + static_cast<int64_t>(out.size()) <= present_) {
      std::memcpy(out.data(), buf_.data() + at, out.size());
      return true;
    }
    for (std::byte& b : out) {
      if (!byte_slow(pos++, b)) return false;
    }
    return true;
  }

 private:
  bool byte_slow(int64_t pos, std::byte& b);

  const BlockFile& file_;
  std::span<std::byte> buf_;
  int64_t block_ = -1;   // block now in the buffer, -1 none
  int64_t present_ = 0;  // bytes of that block present in the file
};

// Reads `count` items of `width` bytes each, one after the other from byte
// `offset` on, and hands each to put(index, bytes), index from 0. put
// returns false to stop early. Returns the number of items handed over: fewer
// than `count` when put stopped, the file ended or a read failed.
template <class Put>
int64_t read_items(const BlockFile& file, int64_t offset, int64_t count, size_t width,
                   Put&& put) {
  if (count <= 0 || width == 0 || offset < 0) return 0;
  constexpr size_t kChunk = 1 << 16;
  const size_t per_chunk = std::max<size_t>(1, kChunk / width);
  std::vector<std::byte> buf(per_chunk * width);
  int64_t done = 0;
  while (done < count) {
    auto want = static_cast<size_t>(std::min<int64_t>(count - done, static_cast<int64_t>(per_chunk)));
    std::span<std::byte> chunk(buf.data(), want * width);
    int64_t got = file.read_at(offset, chunk);
    if (got <= 0) break;
    auto whole = static_cast<size_t>(got) / width;
    for (size_t i = 0; i < whole; ++i) {
      if (!put(done, buf.data() + i * width)) return done;
      ++done;
    }
    if (whole < want) break;
    offset += static_cast<int64_t>(whole * width);
  }
  return done;
}

}  // namespace zirp
