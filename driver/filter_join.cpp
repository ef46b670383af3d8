// FILTER join: the image list file rewritten with the images the FILTER
// jobs accepted.
//
// FILTER_nn.tmp (filter/filter_job_file.hpp), one per job: the accepted
// entries, a blank line and the job's times. A file without its blank line
// or its times line is cut and counts as unreadable, since images of the
// job may be missing from it.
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

#include "filter/filter_job_file.hpp"
#include "worker/image_list.hpp"
#include "worker/job_files.hpp"
#include "driver/join_files.hpp"
#include "driver/joins.hpp"
#include "lib/text_fields.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/file_units.hpp"
#include "lib/text_file.hpp"

namespace zirp {

int32_t join_filter(TextWriter& LP, const FilterJoinInput& in, std::span<float> TIMES) {
  std::array<int32_t, 2> units{};
  freelun(units);
  if (units[0] == 0 || units[1] == 0) fatal_error(LP, "NO FREE FILE HANDLE FOUND");

  const size_t namlen = static_cast<size_t>(std::max(in.images.NAMLEN, 0));
  std::vector<std::string> entries;
  std::vector<std::string> job_files;
  for (int32_t j = 1; j <= in.NJOBS; ++j) {
    job_files.push_back(job_file_name(kFilterJobPrefix, j));
    if (!read_filter_job_file(job_files.back(), units[0], namlen, entries, job_times(TIMES, j)) ||
        entries.size() > static_cast<size_t>(std::max(in.images.NIMG, 0))) {
      stop_on_job_file(LP, "FILTER", job_files.back());
    }
  }

  const std::string list(trim_right(in.images.IMAGE_LIST));
  if (!entries.empty() && !write_image_list(list, units[1], entries)) {
    fatal_error(LP, "CANNOT OPEN OR WRITE \"" + list + "\"");
  }
  for (const std::string& name : job_files) remove_job_file(name);

  const auto NACCEPTED = static_cast<int32_t>(entries.size());
  to_listing_and_stdout(
      LP, fmt::format("(/I10,' out of ',I10,' images accepted'/)", NACCEPTED, in.images.NIMG));
  if (entries.empty()) fatal_error(LP, "NO IMAGE ACCEPTED BY FILTER; \"" + list + "\" NOT CHANGED");
  return NACCEPTED;
}

}  // namespace zirp
