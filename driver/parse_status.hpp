// What the reading of ZIRP.INP hands on: the outcome of a reading step (the
// lines of its error, empty on success) and the markers that the reading
// keeps about what the file gave, which the image set needs after the end
// of the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zirp {

// Exit status of every error of the ZIRP.INP reading.
inline constexpr int kParserErrorStatus = 1;

struct ParseStatus {
  // The error's lines exactly as they go to standard output.
  std::vector<std::string> lines;
  bool ok() const { return lines.empty(); }
};

// A failure whose lines are the free-format lines of `texts`.
ParseStatus parse_error(std::initializer_list<std::string_view> texts);

// A failure of one free-format line, " !!! ERROR !!! " and `message` (for
// example a value outside its range: worker/parameter_ranges.hpp,
// outside_range_line).
ParseStatus error_line(std::string_view message);

enum class ImageSource : int8_t { None, Directory, Template };

struct KeywordMarks {
  ImageSource source = ImageSource::None;
  // The plug-in library named by LIB=; applied to the process by
  // read_input_file once the whole file is read.
  std::optional<std::string> library;
  // Accepted occurrences per keyword, by position in the keyword table.
  std::vector<int32_t> uses;
  // Occurrences of the keyword `name` (with "=") that were accepted.
  int32_t uses_of(std::string_view name) const;
};

}  // namespace zirp
