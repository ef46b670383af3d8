// Block reads of an image file through the caller's block buffer or a
// buffer of several blocks (block_stream.hpp).
#include "image/block_stream.hpp"

#include <algorithm>
#include <cstring>

namespace zirp {

namespace {
// Bytes read per call into a stream's own buffer: a whole number of blocks
// near this size.
constexpr int64_t kFetchBytes = 65536;
}  // namespace

BlockStream::BlockStream(const BlockFile& file, int64_t block_length, LastBlock last)
    : file_(file), block_(block_length > 0 ? block_length : 1), last_(last) {
  const int64_t blocks = std::max<int64_t>(1, kFetchBytes / block_);
  own_.resize(static_cast<size_t>(blocks * block_));
  buf_ = own_;
}

BlockStream::BlockStream(const BlockFile& file, std::span<std::byte> block, LastBlock last)
    : file_(file),
      block_(std::max<int64_t>(1, static_cast<int64_t>(block.size()))),
      last_(last),
      buf_(block) {}

bool BlockStream::load(int64_t pos) {
  avail_ = 0;
  if (pos < 0 || buf_.empty()) return false;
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

}  // namespace zirp
