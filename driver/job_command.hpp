// Starting the jobs of a worker step as separate processes: the script
// forkzirp (installed beside the programs, found on PATH) is started with
// an argument vector, never through a shell, so no cluster node name can
// change what runs:
//   forkzirp NJOBS NTHREADS PROGRAM [NODE ...]
// It starts NJOBS copies of PROGRAM in the working directory (over ssh on
// the nodes, round robin, when any are named), feeds copy j the line "j"
// on its standard input and returns when all have ended.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/job_plan.hpp"

namespace zirp {

// The argument vector. `program` is the single-threaded worker's name;
// "_par" is appended when NPROC > 1. CLUSTER_NODES holds the node names,
// each after one blank; each name becomes one argument as it stands.
std::vector<std::string> forkzirp_arguments(const JobPlan& plan, std::string_view program,
                                            int32_t NPROC, std::string_view CLUSTER_NODES);

// Flushes standard output (so the console keeps its order), starts the
// command and waits for it. Returns its exit status: 0 when every job ended
// with status 0, 1..99 the first job that did not; any other value is a
// failure of forkzirp itself (-1: it could not be started; 256 + n: signal
// n ended it).
int run_worker_jobs(std::span<const std::string> argv);

// The message (without " !!! ERROR !!! ") of a step whose jobs, started by
// `argv`, ended with the non-zero `status` of run_worker_jobs:
//   STEP <step>: JOB <j> OF <NJOBS> (<program>) FAILED
//   STEP <step>: CANNOT START "forkzirp"
//   STEP <step>: "forkzirp" ENDED BY SIGNAL <n>
//   STEP <step>: "forkzirp" ENDED WITH EXIT STATUS <n>
std::string failed_jobs_message(std::string_view step, std::span<const std::string> argv,
                                 int status);

}  // namespace zirp
