// The parallel loops of the INIT step. Images are taken in rounds of as
// many images as there are threads: each thread reads and prepares one
// image of the round into its own slot (parallel_slots); the results then
// enter the tables in image order, each pass over the tables split into
// fixed blocks of rows (parallel_row_blocks). A block's rows do not depend
// on the thread count, so sums made per block and added in block order are
// the same for any number of threads, and every pixel sees the images in
// their order: the tables come out the same for one thread or many.
//
// Each loop has a static schedule; the thread count is set just before it
// and back to 1 after it. In the single-threaded build the loops run in
// order on the calling thread.
#pragma once

#include <cstdint>
#include <functional>

namespace zirp {

// Rows of one block of the table passes.
inline constexpr int32_t kInitRowBlock = 16;

// Calls body(k) for k = 0..count-1, on `threads` threads.
void parallel_slots(int32_t threads, int32_t count, const std::function<void(int32_t)>& body);

// The row blocks of an image of NY rows: block b (0-based) holds rows
// first_row(b)..last_row(b), 1-based.
struct RowBlocks {
  int32_t NY = 0;
  int32_t count() const { return NY > 0 ? (NY - 1) / kInitRowBlock + 1 : 0; }
  int32_t first_row(int32_t b) const { return b * kInitRowBlock + 1; }
  int32_t last_row(int32_t b) const {
    return b * kInitRowBlock + kInitRowBlock < NY ? b * kInitRowBlock + kInitRowBlock : NY;
  }
};

// Calls body(b, y1, y2) for every row block b with its first and last row,
// on `threads` threads.
void parallel_row_blocks(int32_t threads, RowBlocks blocks,
                         const std::function<void(int32_t, int32_t, int32_t)>& body);

}  // namespace zirp
