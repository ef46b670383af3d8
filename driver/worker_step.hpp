// A worker step (FILTER, COLSPOT, ZODUVA, INTEGRATE) as the driver runs it:
// the step's preparations, the job plan, the listing header, the jobs
// (inside the driver or as worker processes), the join and the timing
// table.
#pragma once

#include "driver/kvo.hpp"

namespace zirp {

void run_worker_step(Step step, DriverRun& run);

}  // namespace zirp
