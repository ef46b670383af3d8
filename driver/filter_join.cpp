// FILTER join: the image list file rewritten with the images the FILTER
// jobs accepted.
//
// FILTER_nn.tmp, text, one per job: one line per accepted image holding its
// entry (read as the first NAMLEN characters of the line, blank-padded),
// then a line that is blank in its first NAMLEN characters, then one
// free-format line with the job's CPU and elapsed seconds. A file without
// its blank line or its times line is cut and counts as unreadable, since
// images of the job may be missing from it.
//
// Every job file is read and checked before the image list is touched; the
// new list (the accepted entries without trailing blanks, one per line, in
// job order) replaces the old one only once it is complete, and only then
// are the job files deleted. So a missing or cut job file never shortens
// the user's list. When no image is accepted the list is not rewritten
// (an empty list would stop every later run) and the step stops with an
// error after its listing line.
#include <array>
#include <string>
#include <vector>

#include "worker/job_files.hpp"
#include "driver/join_files.hpp"
#include "driver/joins.hpp"
#include "lib/text_fields.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/file_units.hpp"
#include "lib/free_read.hpp"
#include "lib/text_file.hpp"

namespace zirp {
namespace {

// Appends the entries of one job file to `entries` and reads its times.
// False when the file cannot be opened or read, or is cut.
bool read_filter_job(const std::string& name, int unit, size_t NAMLEN,
                     std::vector<std::string>& entries, std::span<float> times) {
  TextReader file;
  if (!file.open(name, unit)) return false;
  std::string line;
  for (;;) {
    if (file.getline(line) != TextReader::Status::Ok) return false;
    const std::string_view entry =
        trim_right(std::string_view(line).substr(0, std::min(line.size(), NAMLEN)));
    if (entry.empty()) break;
    entries.emplace_back(entry);
  }
  float cpu = 0.0f, elapsed = 0.0f;
  if (read_list(file, cpu, elapsed) != ReadStatus::Ok) return false;
  times[0] = cpu;
  times[1] = elapsed;
  return true;
}

}  // namespace

int32_t join_filter(TextWriter& LP, const FilterJoinInput& in, std::span<float> TIMES) {
  std::array<int32_t, 2> units{};
  freelun(units);
  if (units[0] == 0 || units[1] == 0) fatal_error(LP, "NO FREE FILE HANDLE FOUND");

  const size_t namlen = static_cast<size_t>(std::max(in.NAMLEN, 0));
  std::vector<std::string> entries;
  std::vector<std::string> job_files;
  for (int32_t j = 1; j <= in.NJOBS; ++j) {
    job_files.push_back(job_file_name("FILTER_", j));
    if (!read_filter_job(job_files.back(), units[0], namlen, entries, job_times(TIMES, j)) ||
        entries.size() > static_cast<size_t>(std::max(in.NIMG, 0))) {
      stop_on_job_file(LP, "FILTER", job_files.back());
    }
  }

  const std::string list(trim_right(in.IMAGE_LIST));
  if (!entries.empty()) {
    ReplacedFile out;
    if (!out.open(list, units[1])) fatal_error(LP, "CANNOT OPEN OR WRITE \"" + list + "\"");
    for (const std::string& e : entries) out.out().line(e);
    if (!out.commit()) fatal_error(LP, "CANNOT OPEN OR WRITE \"" + list + "\"");
  }
  for (const std::string& name : job_files) remove_job_file(name);

  const auto NACCEPTED = static_cast<int32_t>(entries.size());
  to_listing_and_stdout(
      LP, fmt::format("(/I10,' out of ',I10,' images accepted'/)", NACCEPTED, in.NIMG));
  if (entries.empty()) fatal_error(LP, "NO IMAGE ACCEPTED BY FILTER; \"" + list + "\" NOT CHANGED");
  return NACCEPTED;
}

}  // namespace zirp
