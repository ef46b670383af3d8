// Block-buffered byte fetching for the TIFF, SMV, RAXIS and BRUKER readers
// (see tiff_smv_raxis_bruker_stream.hpp).
#include "image/tiff_smv_raxis_bruker_stream.hpp"

namespace zirp {

bool BlockCursor::byte_slow(int64_t pos, std::byte& b) {
  const auto len = static_cast<int64_t>(buf_.size());
  int64_t k = pos / len;
  if (k != block_) {
    block_ = -1;  // the buffer is not trusted until the read succeeds
    int64_t got = file_.read_block(k, buf_);
    if (got <= 0) return false;
    block_ = k;
    present_ = got;
  }
  int64_t at = pos - k * len;
  if (at >= present_) return false;
  b = buf_[static_cast<size_t>(at)];
  return true;
}

}  // namespace zirp
