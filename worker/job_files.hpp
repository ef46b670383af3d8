// Names of the per-job files that worker jobs leave for the joins: a
// prefix, the job number in two digits (a blank digit written as "0") and
// ".tmp", as in FILTER_07.tmp; and of the per-task files of a job: the
// prefix, the job number and the task number, two digits each, and ".tmp",
// as in SCRATCH_0312.tmp.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zirp {

std::string job_file_name(std::string_view prefix, int job);
std::string task_file_name(std::string_view prefix, int job, int task);

// Deletes every file prefix + nn + ".tmp", nn = 01..99, for each prefix:
// what an earlier or crashed run of a step may have left. A link is
// removed itself, never followed.
void remove_job_files(std::span<const std::string_view> prefixes);

}  // namespace zirp
