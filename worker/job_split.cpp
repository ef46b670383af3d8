// Job blocks and task splits (see job_split.hpp).
#include "worker/job_split.hpp"

#include <algorithm>

namespace zirp {

// Divides images into contiguous ranges, first among jobs, then among one job's tasks, with sizes
// that differ by at most one. Ten images in 4 jobs give W = 2 and R = 2, hence 1-3, 4-6, 7-8 and
// 9-10.
PositionRange job_block(int32_t NIMG, int32_t jobs, int32_t job) {
  if (NIMG < 1 || jobs < 1 || job < 1 || job > jobs) return {};
  const int32_t W = NIMG / jobs;
  const int32_t R = NIMG % jobs;
  // Images before the block (below NIMG either way).
  const int32_t offset = job <= R ? (job - 1) * (W + 1) : (job - 1) * W + R;
  const int32_t size = job <= R ? W + 1 : W;
  return {offset + 1, offset + size};
}

std::vector<PositionRange> task_split(int32_t size, int32_t NTHREADS) {
  std::vector<PositionRange> tasks;
  if (size < 1) return tasks;
  // Capping T at size keeps q at least 1, so no task is empty.
  const int32_t T = std::min(std::max(NTHREADS, 1), size);
  const int32_t q = size / T;
  const int32_t r = size % T;
  tasks.reserve(static_cast<size_t>(T));
  int32_t first = 1;
  for (int32_t k = 1; k <= T; ++k) {
    const int32_t n = k <= r ? q + 1 : q;
    tasks.push_back({first, first + n - 1});
    first += n;
  }
  return tasks;
}

}  // namespace zirp
