// FILTER_nn.tmp, the text file one FILTER job writes and the driver's
// filter join reads:
//
//   one line per accepted image, in list order: its list entry, blank-
//     padded to NAMLEN characters;
//   a line of NAMLEN blanks;
//   one free-format line with the job's CPU and elapsed seconds.
//
// The reader takes the first NAMLEN characters of each line without their
// trailing blanks; the first line that is blank there ends the entries.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/text_file.hpp"

namespace zirp {

inline constexpr std::string_view kFilterJobPrefix = "FILTER_";

// One entry line.
void write_filter_entry(TextWriter& out, std::string_view entry, size_t NAMLEN);
// The blank line and the times line that end the file.
void write_filter_end(TextWriter& out, size_t NAMLEN, float cpu_seconds, float elapsed_seconds);

// Appends the entries of the file `name` (opened on handle `unit`) to
// `entries` and puts its CPU and elapsed seconds into times[0], times[1].
// False when the file cannot be opened or read, or is cut before its
// blank line or its times line.
bool read_filter_job_file(const std::string& name, int unit, size_t NAMLEN,
                          std::vector<std::string>& entries, std::span<float> times);

}  // namespace zirp
