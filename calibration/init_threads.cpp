// Parallel loops of the INIT step (see init_threads.hpp).
#include "calibration/init_threads.hpp"

#include "lib/threads.hpp"

namespace zirp {

void parallel_slots(int32_t threads, int32_t count, const std::function<void(int32_t)>& body) {
  set_num_threads(threads);
#pragma omp parallel for schedule(static)
  for (int32_t k = 0; k < count; ++k) body(k);
  set_num_threads(1);
}

void parallel_row_blocks(int32_t threads, RowBlocks blocks,
                         const std::function<void(int32_t, int32_t, int32_t)>& body) {
  const int32_t count = blocks.count();
  set_num_threads(blocks.pass_threads(threads));
#pragma omp parallel for schedule(static)
  for (int32_t b = 0; b < count; ++b) body(b, blocks.first_row(b), blocks.last_row(b));
  set_num_threads(1);
}

}  // namespace zirp
