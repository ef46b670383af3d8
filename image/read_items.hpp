// Runs of fixed-width items (pixels, overflow entries) read in large chunks
// and handed over one at a time: from a byte offset of a file on, or from
// the position of a block stream on (under that stream's last-block rule).
// Only whole items are handed over; an item cut short by the end of what
// can be read ends the run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "image/block_file.hpp"
#include "image/block_stream.hpp"
#include "image/file_order.hpp"

namespace zirp {

namespace detail {

// The run over any source: fetch(chunk) fills the chunk with the bytes that
// follow those of its previous call and returns how many it got (0 or less:
// none).
template <class Fetch, class Put>
int64_t read_item_run(Fetch&& fetch, int64_t count, size_t width, Put&& put) {
  if (count <= 0 || width == 0) return 0;
  constexpr size_t kChunk = 1 << 16;
  const size_t per_chunk = std::max<size_t>(1, kChunk / width);
  const auto most = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(per_chunk)));
  std::vector<std::byte> buf(most * width);
  int64_t done = 0;
  while (done < count) {
    const auto want =
        static_cast<size_t>(std::min<int64_t>(count - done, static_cast<int64_t>(per_chunk)));
    const int64_t got = fetch(std::span<std::byte>(buf.data(), want * width));
    if (got <= 0) break;
    const auto whole = static_cast<size_t>(got) / width;
    for (size_t i = 0; i < whole; ++i) {
      if (!put(done, static_cast<const std::byte*>(buf.data() + i * width))) return done;
      ++done;
    }
    if (whole < want) break;
  }
  return done;
}

}  // namespace detail

// Reads `count` items of `width` bytes each, one after the other from byte
// `offset` of `file` on, and hands each to put(index, bytes), index from 0.
// put returns false to stop early. Returns the number of items handed over:
// fewer than `count` when put stopped, the file ended or a read failed.
template <class Put>
int64_t read_items(const BlockFile& file, int64_t offset, int64_t count, size_t width,
                   Put&& put) {
  if (offset < 0) return 0;
  auto fetch = [&](std::span<std::byte> chunk) {
    const int64_t got = file.read_at(offset, chunk);
    if (got > 0) offset += got;
    return got;
  };
  return detail::read_item_run(fetch, count, width, put);
}

// The same from the position of `s` on; the position moves past the bytes
// read.
template <class Put>
int64_t read_items(BlockStream& s, int64_t count, size_t width, Put&& put) {
  auto fetch = [&](std::span<std::byte> chunk) { return static_cast<int64_t>(s.read(chunk)); };
  return detail::read_item_run(fetch, count, width, put);
}

// Reads out.size() 16-bit values in byte order `o` from the position of
// `s` on, taken as signed or unsigned, into `out`; returns how many were
// stored (fewer when a block cannot be read).
inline size_t read_16bit(BlockStream& s, ByteOrder o, bool is_signed, std::span<int32_t> out) {
  auto put = [&](int64_t k, const std::byte* p) {
    out[static_cast<size_t>(k)] = is_signed ? int32_t{load_i16(p, o)} : int32_t{load_u16(p, o)};
    return true;
  };
  return static_cast<size_t>(read_items(s, static_cast<int64_t>(out.size()), 2, put));
}

}  // namespace zirp
