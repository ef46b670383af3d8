// The job plan of a worker step: how many jobs (processes) and how many
// threads per job. The same rule serves FILTER, COLSPOT, ZODUVA and
// INTEGRATE; the steps differ only in the image count they plan with.
#pragma once

#include <cstdint>

namespace zirp {

struct JobPlan {
  int32_t NJOBS = 1;     // 1..99
  int32_t NTHREADS = 1;  // 1..99
};

// NIMG: images of the step; NPROC: processors; NNODES: cluster node names
// (0 when none); max_processors and max_jobs: MAXIMUM_NUMBER_OF_PROCESSORS=
// and MAXIMUM_NUMBER_OF_JOBS=, 0 (or less) leaving the choice to the plan.
// Every input gives at least one job of at least one thread.
JobPlan opt_cpu(int32_t NIMG, int32_t NPROC, int32_t NNODES, int32_t max_processors,
                int32_t max_jobs);

}  // namespace zirp
