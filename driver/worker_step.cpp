// Worker steps of the driver (see worker_step.hpp). The job plan, the
// worker parameter files, the job start and the joins are not part of this
// build yet: a selected worker step ends the run with an error line.
#include "driver/worker_step.hpp"

#include <string>

#include "lib/fatal.hpp"

namespace zirp {

void run_worker_step(Step step, DriverRun&) {
  fatal_error("STEP " + std::string(kStepNames[static_cast<size_t>(step)]) +
              " NOT AVAILABLE IN THIS BUILD");
}

}  // namespace zirp
