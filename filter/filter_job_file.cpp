// Lines of FILTER_nn.tmp (see filter_job_file.hpp).
#include "filter/filter_job_file.hpp"

#include <algorithm>

#include "lib/edit_format.hpp"
#include "lib/free_read.hpp"
#include "lib/text_fields.hpp"

namespace zirp {

void write_filter_entry(TextWriter& out, std::string_view entry, size_t NAMLEN) {
  std::string line(entry);
  // The resize also cuts an entry longer than NAMLEN, so the text of each entry line is exactly
  // NAMLEN characters. An entry blank over that width would read back as the end of the list.
  line.resize(NAMLEN, ' ');
  out.line(line);
}

void write_filter_end(TextWriter& out, size_t NAMLEN, float cpu_seconds, float elapsed_seconds) {
  out.line(std::string(NAMLEN, ' '));
  out.line(fmt::list(cpu_seconds, elapsed_seconds));
}

bool read_filter_job_file(const std::string& name, int unit, size_t NAMLEN,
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
  // Both numbers are read into locals first, so a cut times line leaves times untouched. Entries
  // appended before a failure stay in the caller's vector.
  float cpu = 0.0f, elapsed = 0.0f;
  if (read_list(file, cpu, elapsed) != ReadStatus::Ok) return false;
  times[0] = cpu;
  times[1] = elapsed;
  return true;
}

}  // namespace zirp
