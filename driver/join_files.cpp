// Shared pieces of the joins (see join_files.hpp).
#include "driver/join_files.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "lib/text_fields.hpp"
#include "lib/fatal.hpp"
#include "lib/file_units.hpp"

namespace zirp {

// Appends the newline to a copy once, so the listing and standard output get the same bytes.
void to_listing_and_stdout(TextWriter& LP, std::string_view text) {
  std::string s(text);
  s.push_back('\n');
  LP.write(s);
  std::fwrite(s.data(), 1, s.size(), stdout);
}

// Asks for two handles because `reserved` is itself free and may come first: with units {7, 8} and
// 7 reserved, the result is 8.
int free_unit_besides(int reserved) {
  std::array<int32_t, 2> units{};
  freelun(units);
  return units[0] != reserved ? units[0] : units[1];
}

// End of file, a read error and a wrong length all give false; read_times switches on the status
// itself because it must tell the first two apart.
bool next_record(RecordReader& file, std::vector<std::byte>& record, size_t size) {
  return file.next(record) == RecordReader::Status::Ok && record.size() == size;
}

TimesRecord read_times(RecordReader& file, std::span<float> times) {
  std::vector<std::byte> record;
  switch (file.next(record)) {
    case RecordReader::Status::End:
      return TimesRecord::Missing;
    case RecordReader::Status::Error:
      return TimesRecord::Bad;
    case RecordReader::Status::Ok:
      break;
  }
  // Decoded into locals first, so a malformed record leaves `times` unchanged.
  float cpu = 0.0f, elapsed = 0.0f;
  RecordCursor c(record);
  if (!c.f32(cpu).f32(elapsed).complete()) return TimesRecord::Bad;
  times[0] = cpu;
  times[1] = elapsed;
  return TimesRecord::Read;
}

std::span<float> job_times(std::span<float> TIMES, int j) {
  const size_t at = 2 * static_cast<size_t>(j - 1);
  // For j = 3, `at` is 4 and TIMES needs 6 entries. j < 1 needs its own test: for j = 0 the
  // unsigned `at + 2` wraps to 0 and would pass the size test.
  if (j < 1 || at + 2 > TIMES.size()) internal_error(" TIMES TABLE TOO SMALL FOR THE JOBS");
  return TIMES.subspan(at, 2);
}

void stop_on_job_file(TextWriter& LP, std::string_view step, std::string_view file) {
  const std::string first = " !!! ERROR !!! CANNOT OPEN OR READ FILE " + std::string(file);
  // Fifteen blanks match the length of " !!! ERROR !!! ", which aligns the continuation lines with
  // the message text.
  const std::string second =
      std::string(15, ' ') + "Presumably, the independent jobs supposed to have been started";
  const std::string third = std::string(15, ' ') + "in the " + std::string(step) +
                            " step have not run properly. This could be due";
  const std::string fourth =
      std::string(15, ' ') + "to incomplete installation of ZIRP where some of the executables";
  const std::string fifth =
      std::string(15, ' ') + "of the package are not included in the search path.";
  stop_with_lines({first, second, third, fourth, fifth, ""}, &LP);
}

}  // namespace zirp
