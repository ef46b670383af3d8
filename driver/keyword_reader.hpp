// Reading ZIRP.INP: the pre-scan that counts the repeatable keywords, and
// the full reading that fills InputParameters line by line.
//
// A keyword is recognised where a blank, its name and "=" stand before the
// comment cut of its line; every accepted occurrence accounts for one "=",
// and a line whose "=" are not all accounted for is rejected (unknown or
// misspelt keyword, a keyword given twice on a line, two keywords without a
// blank between them, an "=" inside a value). How each keyword's value is
// taken is given by its entry in the keyword table.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "driver/input_parameters.hpp"
#include "lib/keyword_line.hpp"
#include "driver/parse_status.hpp"

namespace zirp {

inline constexpr std::string_view kInputFile = "ZIRP.INP";

// Pre-scan of one line: adds its occurrences of the six repeatable
// keywords to `counts`.
void count_array_keywords(const KeywordLine& line, ArrayCounts& counts);

// Pre-scan of ZIRP.INP on file handle `unit`: the occurrences of the six
// repeatable keywords. Returns 0, or -1 when the file cannot be opened or
// a line cannot be read.
int32_t ndimparm(int unit, ArrayCounts& counts);

// The reading of one keyword file, one line after another, into `par`
// (whose fields hold their initial values and whose `capacity` holds the
// pre-scan counts). Each call of read_line is the next line of the file
// (the first is line 1), blank and comment lines included.
//
// A line with text before its comment beyond the columns read is refused.
// A keyword read at its first occurrence only (the polarization) may be
// written again with the same value; another value is refused, so that no
// reader of the file takes a different one.
class KeywordReader {
 public:
  KeywordReader(InputParameters& par, int32_t nproc);

  ParseStatus read_line(std::string_view line);
  const KeywordMarks& marks() const { return marks_; }

 private:
  ParseStatus take(size_t index, const KeywordLine& line, int& pending);
  ParseStatus take_again(size_t index, const KeywordLine& line, int col);
  ParseStatus take_repeated(size_t index, const KeywordLine& line, int& pending);
  ParseStatus take_value(size_t index, size_t entry, std::string_view value,
                         const KeywordLine& line, bool& taken);

  InputParameters& par_;
  int32_t nproc_;
  KeywordMarks marks_;
  long line_number_ = 0;
  // Line of the first accepted occurrence, by position in the keyword table.
  std::vector<long> first_line_;
};

// The full reading of ZIRP.INP on file handle `unit`, then the image set:
// every field of `par` is set, and the plug-in settings of the process
// (library, template columns) are those of this file alone. Status form, for callers that report the
// error themselves.
ParseStatus read_input_file(int unit, const ArrayCounts& capacities, int32_t nproc,
                            InputParameters& par);

// The same; returns only on success. An error writes its lines on standard
// output, closes the detector-data plug-in and ends the process with
// status 1.
void parser(int unit, const ArrayCounts& capacities, int32_t nproc, InputParameters& par);

// Ends the process on a reading error as `parser` does.
[[noreturn]] void stop_parser(const ParseStatus& status);

}  // namespace zirp
