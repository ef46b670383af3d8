// Reading and writing of the image list file (see image_list.hpp).
#include "worker/image_list.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/replaced_file.hpp"
#include "lib/text_fields.hpp"
#include "lib/text_file.hpp"

namespace zirp {
namespace {

// The largest number that still fits the narrow width of six columns.
constexpr int32_t kSixDigits = 999'999;
constexpr int kNarrowWidth = 6;
constexpr int kWideWidth = 8;

bool excluded(int32_t n, std::span<const std::array<int32_t, 2>> exclude) {
  // Both ends of a range belong to it, so {5, 7} excludes 5, 6 and 7 and {5, 5} excludes just 5. A
  // range whose first number exceeds its second holds nothing.
  return std::any_of(exclude.begin(), exclude.end(),
                     [n](const std::array<int32_t, 2>& r) { return r[0] <= n && n <= r[1]; });
}

}  // namespace

std::string_view image_list_entry(std::string_view line) {
  // The cut comes before the search: a word that crosses column 512 loses its tail, and one that
  // starts after it is not seen, so such a line counts as blank.
  return first_word(line.substr(0, std::min(line.size(), kListLineLength)));
}

int shot_number_width(int32_t last) { return last > kSixDigits ? kWideWidth : kNarrowWidth; }

bool write_shot_numbers(const std::string& path, int unit, int32_t first, int32_t last,
                        std::span<const std::array<int32_t, 2>> exclude) {
  TextWriter out;
  if (!out.open(path, unit)) return false;
  const int width = shot_number_width(last);
  std::string line;
  // Counted in 64 bits so that a range ending at the largest int32 ends.
  for (int64_t n = first; n <= last; ++n) {
    // The narrowing loses nothing, because n stays between two int32 values.
    const int32_t number = static_cast<int32_t>(n);
    if (excluded(number, exclude)) continue;
    line.clear();
    fmt::put_I(line, number, width);
    out.line(line);
  }
  // Failure is settled only at close, after all lines have gone out. The removal takes an error
  // code so that a failing removal does not throw; the caller gets false either way.
  if (out.close()) return true;
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return false;
}

bool write_image_list(const std::string& path, int unit, std::span<const std::string> entries) {
  ReplacedFile out;
  if (!out.open(path, unit)) return false;
  for (const std::string& e : entries) out.out().line(e);
  return out.commit();
}

bool read_image_list(const std::string& path, int unit, ImageListSummary& list,
                     const std::function<void(std::string_view entry, int32_t line)>& each) {
  // Reset before the open, so that a failed open leaves zero counts and not those of an earlier
  // list.
  list = ImageListSummary{};
  TextReader in;
  if (!in.open(path, unit)) return false;
  std::string line;
  for (;;) {
    const TextReader::Status st = in.getline(line);
    if (st == TextReader::Status::Error) return false;
    if (st == TextReader::Status::End) break;
    const std::string_view entry = image_list_entry(line);
    // A blank line ends the list as the end of the file does, and lines after it are not read. A
    // list without entries still gives true, with NIMG 0.
    if (entry.empty()) break;
    list.NAMLEN = std::max(list.NAMLEN, static_cast<int32_t>(entry.size()));
    if (list.NIMG == 0) list.first_entry.assign(entry);
    ++list.NIMG;
    if (each) each(entry, list.NIMG);
  }
  return true;
}

std::vector<std::string> read_job_entries(std::string_view list, int32_t NAMLEN, int unit,
                                          int32_t first, int32_t last) {
  const std::string name(trim_right(list));
  TextReader file;
  if (!file.open(name, unit)) fatal_error("CANNOT OPEN OR READ \"" + name + "\"");
  // A negative NAMLEN becomes 0 before the conversion to an unsigned type, which would otherwise
  // make it huge; the test in the loop then refuses 0.
  const size_t width = static_cast<size_t>(std::max(NAMLEN, 0));
  std::vector<std::string> names;
  // With last below first the size would be negative and wrap to a huge reservation.
  if (last >= first) names.reserve(static_cast<size_t>(last - first + 1));
  std::string line;
  for (int32_t pos = 1; pos <= last; ++pos) {
    if (file.getline(line) != TextReader::Status::Ok) fatal_error("MISSING OR ILLEGAL IMAGE NAME");
    // Earlier lines must exist but may be blank: for first 3 and last 5, five lines are read, the
    // first two go unchecked and three names are returned.
    if (pos < first) continue;
    const std::string_view entry = image_list_entry(line);
    if (entry.empty() || width == 0) fatal_error("MISSING OR ILLEGAL IMAGE NAME");
    names.emplace_back(entry.substr(0, std::min(entry.size(), width)));
  }
  return names;
}

}  // namespace zirp
