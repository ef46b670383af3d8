// The job command of a worker step (see job_command.hpp).
#include "driver/job_command.hpp"

#include <cstdio>

#include "image/outside_command.hpp"

namespace zirp {

std::vector<std::string> forkzirp_arguments(const JobPlan& plan, std::string_view program,
                                            int32_t NPROC, std::string_view CLUSTER_NODES) {
  std::vector<std::string> argv = {"forkzirp", std::to_string(plan.NJOBS),
                                   std::to_string(plan.NTHREADS), std::string(program)};
  if (NPROC > 1) argv.back() += "_par";
  size_t pos = 0;
  while ((pos = CLUSTER_NODES.find_first_not_of(' ', pos)) != std::string_view::npos) {
    const size_t end = CLUSTER_NODES.find(' ', pos);
    argv.emplace_back(CLUSTER_NODES.substr(pos, end - pos));
    if (end == std::string_view::npos) break;
    pos = end;
  }
  return argv;
}

void run_worker_jobs(std::span<const std::string> argv) {
  std::fflush(stdout);
  (void)run_outside_command(argv, "", "");
}

}  // namespace zirp
