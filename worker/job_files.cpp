// Per-job file names (see job_files.hpp).
#include "worker/job_files.hpp"

#include <filesystem>
#include <system_error>

#include "lib/edit_format.hpp"

namespace zirp {

std::string job_file_name(std::string_view prefix, int job) {
  return std::string(prefix) + fmt::I(job, 2, 2) + ".tmp";
}

std::string task_file_name(std::string_view prefix, int job, int task) {
  return std::string(prefix) + fmt::I(job, 2, 2) + fmt::I(task, 2, 2) + ".tmp";
}

void remove_job_files(std::span<const std::string_view> prefixes) {
  constexpr int kMaxJobs = 99;
  for (std::string_view prefix : prefixes) {
    for (int job = 1; job <= kMaxJobs; ++job) {
      std::error_code ec;
      std::filesystem::remove(job_file_name(prefix, job), ec);
    }
  }
}

}  // namespace zirp
