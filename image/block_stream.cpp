// Sequential block reads of an image file and 16-bit pixel runs
// (block_stream.hpp).
#include "image/block_stream.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace zirp {

namespace {
// Bytes fetched per read call: a whole number of blocks near this size.
constexpr int64_t kFetchBytes = 65536;
}  // namespace

BlockStream::BlockStream(const BlockFile& file, int64_t block_length, LastBlock last)
    : file_(file), block_(block_length > 0 ? block_length : 1), last_(last) {
  const int64_t blocks = std::max<int64_t>(1, kFetchBytes / block_);
  buf_.resize(static_cast<size_t>(blocks * block_));
}

bool BlockStream::load(int64_t pos) {
  avail_ = 0;
  if (pos < 0) return false;
  const auto span = static_cast<int64_t>(buf_.size());
  buf_start_ = (pos / span) * span;  // a multiple of the block length
  const int64_t got = file_.read_at(buf_start_, buf_);
  if (got <= 0) return false;
  avail_ = last_ == LastBlock::Whole ? (got / block_) * block_ : got;
  return pos - buf_start_ < avail_;
}

bool BlockStream::next_slow(uint8_t& b) {
  if (!load(pos_)) return false;
  return next(b);
}

size_t BlockStream::read(std::span<std::byte> out) {
  size_t done = 0;
  while (done < out.size()) {
    int64_t i = pos_ - buf_start_;
    if (i < 0 || i >= avail_) {
      if (!load(pos_)) break;
      i = pos_ - buf_start_;
    }
    const size_t n = std::min(out.size() - done, static_cast<size_t>(avail_ - i));
    std::memcpy(out.data() + done, buf_.data() + i, n);
    done += n;
    pos_ += static_cast<int64_t>(n);
  }
  return done;
}

size_t read_16bit(BlockStream& s, ByteOrder o, bool is_signed, std::span<int32_t> out) {
  std::array<std::byte, 8192> stage;
  size_t done = 0;
  while (done < out.size()) {
    const size_t want = std::min(out.size() - done, stage.size() / 2);
    const size_t got = s.read(std::span(stage).first(2 * want)) / 2;
    for (size_t k = 0; k < got; ++k) {
      const std::byte* p = stage.data() + 2 * k;
      out[done + k] = is_signed ? int32_t{load_i16(p, o)} : int32_t{load_u16(p, o)};
    }
    done += got;
    if (got < want) break;
  }
  return done;
}

}  // namespace zirp
