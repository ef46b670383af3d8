// What the joins of the worker steps share: writing to the step's listing
// and standard output, and the reading of the framed records of the per-job
// record files (a record of the expected length, the closing record of the
// job's CPU and elapsed seconds). Copying a job's listing piece and
// removing a job file: worker/job_files.hpp.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/record_file.hpp"
#include "lib/replaced_file.hpp"
#include "lib/text_file.hpp"
#include "worker/job_files.hpp"

namespace zirp {

// Writes `text` to the listing, then to standard output. Lines are
// separated by '\n'; each line is written with its newline.
void to_listing_and_stdout(TextWriter& LP, std::string_view text);

// The lowest free file handle other than `reserved` (a free handle the
// caller keeps for later files); 0 when there is none.
int free_unit_besides(int reserved);

// Reads the next record of `file` into `record`; true when there is one
// and it holds exactly `size` bytes.
bool next_record(RecordReader& file, std::vector<std::byte>& record, size_t size);

// The closing record of a job's record file: its CPU and elapsed seconds
// into times[0] and times[1]. The end of the file leaves them as they are
// (Missing); a cut or malformed record is Bad.
enum class TimesRecord { Read, Missing, Bad };
TimesRecord read_times(RecordReader& file, std::span<float> times);

// The two entries of TIMES that belong to job j (1-based).
std::span<float> job_times(std::span<float> TIMES, int j);

// Ends the run on a job file of the FILTER or COLSPOT step that is missing
// or cannot be read: five lines naming the file and the step, and an
// empty line, to the listing and then to standard output.
[[noreturn]] void stop_on_job_file(TextWriter& LP, std::string_view step, std::string_view file);

}  // namespace zirp
