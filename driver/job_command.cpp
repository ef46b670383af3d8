// The job command of a worker step (see job_command.hpp).
#include "driver/job_command.hpp"

#include <cstdio>
#include <cstdlib>

#include "image/outside_command.hpp"

namespace zirp {

// Builds the argument list by position: the job count is entry 1 and the program entry 3, which
// failed_jobs_message reads back, so node names may only follow them.
std::vector<std::string> forkzirp_arguments(const JobPlan& plan, std::string_view program,
                                            int32_t NPROC, std::string_view CLUSTER_NODES) {
  std::vector<std::string> argv = {"forkzirp", std::to_string(plan.NJOBS),
                                   std::to_string(plan.NTHREADS), std::string(program)};
  // The program is still the last entry here; once node names are appended, back() would be one of
  // them.
  if (NPROC > 1) argv.back() += "_par";
  size_t pos = 0;
  while ((pos = CLUSTER_NODES.find_first_not_of(' ', pos)) != std::string_view::npos) {
    const size_t end = CLUSTER_NODES.find(' ', pos);
    // For a last name without a trailing blank, end is npos and substr stops at the end of the
    // text.
    argv.emplace_back(CLUSTER_NODES.substr(pos, end - pos));
    if (end == std::string_view::npos) break;
    pos = end;
  }
  return argv;
}

int run_worker_jobs(std::span<const std::string> argv) {
  std::fflush(stdout);
  return outside_command_status(argv, "", "");
}

std::string failed_jobs_message(std::string_view step, std::span<const std::string> argv,
                                int status) {
  std::string m = "STEP " + std::string(step) + ": ";
  const int NJOBS = argv.size() > 1 ? std::atoi(argv[1].c_str()) : 0;
  // Job numbers are tested first: with 4 jobs, status 3 reads "JOB 3 OF 4", while 5 falls through
  // to the tests below.
  if (status >= 1 && status <= NJOBS && argv.size() > 3) {
    return m + "JOB " + std::to_string(status) + " OF " + argv[1] + " (" + argv[3] + ") FAILED";
  }
  if (status == kCommandNotStarted) return m + "CANNOT START \"forkzirp\"";
  if (status > kCommandSignalBase) {
    return m + "\"forkzirp\" ENDED BY SIGNAL " + std::to_string(status - kCommandSignalBase);
  }
  return m + "\"forkzirp\" ENDED WITH EXIT STATUS " + std::to_string(status);
}

}  // namespace zirp
