// Parallel loops of the INIT step (see init_threads.hpp).
#include "calibration/init_threads.hpp"

#include "lib/threads.hpp"

namespace zirp {

void parallel_row_blocks(int32_t threads, RowBlocks blocks,
                         const std::function<void(int32_t, int32_t, int32_t)>& body) {
  parallel_for(blocks.pass_threads(threads), blocks.count(),
               [&](int32_t b) { body(b, blocks.first_row(b), blocks.last_row(b)); });
}

}  // namespace zirp
