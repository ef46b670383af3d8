// The parallel loops of the INIT step. Images are taken in rounds of as
// many images as there are threads: each thread reads and prepares one
// image of the round into its own slot (parallel_for, lib/threads.hpp);
// the results then enter the tables in image order, each pass over the
// tables split into fixed blocks of rows (parallel_row_blocks). A block's
// rows do not depend on the thread count, so sums made per block and added
// in block order are the same for any number of threads, and every pixel
// sees the images in their order: the tables come out the same for one
// thread or many.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

namespace zirp {

// Rows of one block of the table passes.
inline constexpr int32_t kInitRowBlock = 16;

// Pixels of the table for each thread of a table pass, at least. The
// passes stream the tables through memory with little arithmetic per
// pixel: more threads than that gain nothing once the memory is busy, and
// each more thread that waits at the end of the pass (for one that is held
// up) costs more than its share of the work.
inline constexpr int64_t kPixelsPerTableThread = int64_t{1} << 19;

// The row blocks of an image of NX x NY pixels: block b (0-based) holds
// rows first_row(b)..last_row(b), 1-based.
struct RowBlocks {
  int32_t NX = 0;
  int32_t NY = 0;
  int32_t count() const { return NY > 0 ? (NY - 1) / kInitRowBlock + 1 : 0; }
  int32_t first_row(int32_t b) const { return b * kInitRowBlock + 1; }
  int32_t last_row(int32_t b) const {
    return b * kInitRowBlock + kInitRowBlock < NY ? b * kInitRowBlock + kInitRowBlock : NY;
  }
  // The threads of a pass over the blocks: at most `threads`, one per
  // kPixelsPerTableThread pixels, at least one.
  int32_t pass_threads(int32_t threads) const {
    const int64_t pixels = int64_t{NX > 0 ? NX : 0} * (NY > 0 ? NY : 0);
    const int64_t most = pixels / kPixelsPerTableThread;
    return static_cast<int32_t>(std::clamp<int64_t>(most, 1, std::max(threads, 1)));
  }
};

// Calls body(b, y1, y2) for every row block b with its first and last row,
// on blocks.pass_threads(threads) threads (parallel_for).
void parallel_row_blocks(int32_t threads, RowBlocks blocks,
                         const std::function<void(int32_t, int32_t, int32_t)>& body);

}  // namespace zirp
