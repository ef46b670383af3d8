// Per-job file names (see job_files.hpp).
#include "worker/job_files.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "lib/edit_format.hpp"
#include "lib/text_fields.hpp"

namespace zirp {

// Names, clears and consumes the files that a step's jobs and tasks leave behind. Both removals
// take an error_code and ignore it, so a name with no file behind it does not stop the sweep or a
// join.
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

void remove_job_file(const std::string& name) {
  std::error_code ec;
  std::filesystem::remove(name, ec);
}

bool copy_listing_piece(TextWriter& LP, const std::string& name, size_t width, int unit) {
  TextReader piece;
  if (!piece.open(name, unit)) return false;
  std::string line;
  for (;;) {
    switch (piece.getline(line)) {
      case TextReader::Status::Ok:
        LP.line(trim_right(std::string_view(line).substr(0, std::min(line.size(), width))));
        continue;
      case TextReader::Status::Error:
        return false;
      case TextReader::Status::End:
        break;
    }
    // The break at End leaves only the switch; this one leaves the loop. Ok goes round again
    // through its continue.
    break;
  }
  // Only End leads here. After an Error the lines copied so far are already in LP.
  piece.close();
  remove_job_file(name);
  return true;
}

}  // namespace zirp
