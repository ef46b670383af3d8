// The files a COLSPOT job leaves: its tasks' files SPOT_nnkk.tmp merged,
// in task order, into the job's SPOT_nn.tmp (see colspot.hpp for both
// forms). Each image's kept count is added on the way: NSPOT when NSPOT is
// at least MINIMUM_NUMBER_OF_SPOTS, else 0, and its spot records are
// copied only when the kept count is at least 1.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "worker/job_split.hpp"

namespace zirp {

struct TaskFile {
  std::string name;       // SPOT_nnkk.tmp
  int unit = 0;           // file handle to read it through
  PositionRange images;   // its images' block positions
};

// Removes each file that exists.
void remove_files(std::span<const std::string> names);

// Writes SPOT_nn.tmp for job `job` on handle `unit` from the task files
// (each deleted once copied), the end record and the job's CPU and elapsed
// seconds since (cpu_start, wall_start). A task file that cannot be read,
// is short, holds another list position than its image's (offset + block
// position) or more than its images, or a job file that cannot be written,
// ends the process after removing the job file, every task file and the
// `scratch` files: " !!! ERROR !!! CANNOT OPEN OR READ "<task file>"" or
// " !!! ERROR !!! CANNOT OPEN OR WRITE "SPOT_nn.tmp"".
void merge_task_files(int32_t job, int unit, int32_t offset, int32_t MINIMUM_NUMBER_OF_SPOTS,
                      std::span<const TaskFile> files, std::span<const std::string> scratch,
                      float cpu_start, int32_t wall_start);

}  // namespace zirp
