// One line of a keyword file as the keyword readers see it (the driver's
// ZIRP.INP reader and the scaling engine's keyword file reader).
//
// Layout: a buffer of 512 columns; column 1 is a blank and columns 2..512
// hold the first 511 characters of the line, blank-padded (anything beyond
// is not seen, and `too_long` tells whether that lost any text). A tab is a
// blank like any other, before keywords, words and numbers alike. The first
// "!" cuts the line: it and everything after it are a comment. `h` is the
// last non-blank column before the cut (0 when none); every search and every
// value stays within columns 1..h. `equals` counts the "=" before the cut.
// Columns are 1-based throughout.
#pragma once

#include <string>
#include <string_view>

#include "lib/text_fields.hpp"

namespace zirp {

class KeywordLine {
 public:
  static constexpr int kColumns = 512;

  explicit KeywordLine(std::string_view line);

  int h() const { return h_; }
  int equals() const { return equals_; }
  // True when the line holds text before its first "!" beyond the 511
  // characters read, text that a value or keyword would silently lose.
  bool too_long() const { return too_long_; }

  // Column where `text` begins, searching columns from..h (the whole text
  // must lie within them); 0 when it does not occur.
  int find(std::string_view text, int from = 1) const;
  // Column just after the "=" of the search text " NAME=" (name given with
  // its "="), searching from column `from`; 0 when the keyword is absent.
  int find_keyword(std::string_view name_with_equals, int from = 1) const;

  // Columns from..h (empty when from > h).
  std::string_view columns(int from) const;
  // The first 80 columns, as the reader echoes a line it rejects.
  std::string echo() const { return buf_.substr(0, 80); }

 private:
  std::string buf_;
  int h_ = 0;
  int equals_ = 0;
  bool too_long_ = false;
};

// The error text (after " !!! ERROR !!! ") for line `number` of the keyword
// file `file` when that line is too long.
std::string too_long_line_error(std::string_view file, long number);

}  // namespace zirp
