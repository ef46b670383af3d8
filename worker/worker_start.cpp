// The start of the worker programs (see worker_start.hpp).
#include "worker/worker_start.hpp"

#include <string>

#include "image/generic_plugin.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/free_read.hpp"

namespace zirp {
namespace {

// These are the steps run_worker takes around the job: read the job number, stop on a parameter
// file that did not read, set the plug-in library before the job and close it afterwards. The
// library name is kept in generic_data_plugin, where close_plugin looks for it.
constexpr int32_t kLastJob = 99;  // job numbers fit the two-digit file names

// The next line of `in` without its end of line; false at the end.
bool next_line(std::FILE* in, std::string& line) {
  line.clear();
  int c = 0;
  while ((c = std::fgetc(in)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // An empty line closed by a newline still counts as a line; a last line without a newline counts
  // only if text is left.
  return c != EOF || !line.empty();
}

}  // namespace

int32_t read_job_number(std::FILE* in) {
  std::string line;
  while (next_line(in, line)) {
    ListReader r(line);
    int32_t J = 0;
    const ReadStatus st = r.get(J);
    // A slash also ends the list without a value, but it is not skipped. A blank line followed by
    // 7 gives 7, while 0 or 100 ends the search at once.
    if (st == ReadStatus::End && !r.ended_by_slash()) continue;  // a blank line
    if (st == ReadStatus::Ok && J >= 1 && J <= kLastJob) return J;
    break;
  }
  fatal_error("NO JOB NUMBER ON STANDARD INPUT");
}

[[noreturn]] void stop_on_parameter_file(const WorkerProgram& w, ParameterFileStatus status,
                                         std::string_view found, std::string_view outside) {
  const std::string cannot_read = "CANNOT OPEN OR READ \"" + std::string(w.parameter_file) + "\"";
  if (status == ParameterFileStatus::OutOfRange) {
    stop_with_lines({fmt::list(" !!! ERROR !!! " + cannot_read),
                     "               " + std::string(outside)});
  }
  // CannotOpen and CannotRead share this message; only a version mismatch goes on to use the text
  // found.
  if (status != ParameterFileStatus::WrongVersion) fatal_error(cannot_read);
  const std::string first =
      " !!! ERROR !!! INCOMPATIBLE VERSIONS OF \"" + std::string(w.name) + "\" and \"ZIRP\"";
  const std::string expected = " expected:" + vers();
  const std::string in_file = " found:   " + std::string(found);
  stop_with_lines(
      {"", first, expected, in_file, "               Likely reason: INCORRECT INSTALLATION"});
}

void use_plugin_library(std::string_view library) {
  if (!library.empty()) generic_data_plugin::set_library(library);
}

void close_plugin(const WorkerProgram& w) {
  if (!w.reads_images || !generic_data_plugin::has_library()) return;
  int32_t status = 0;
  generic_data_plugin::generic_close(status);
}

}  // namespace zirp
