// Table entries and the writing of both tables (see xycorr_tables.hpp).
#include "calibration/xycorr_tables.hpp"

#include <cmath>
#include <string>

#include "image/cbf_writer.hpp"
#include "image/image_types.hpp"
#include "lib/fatal.hpp"
#include "lib/replaced_file.hpp"
#include "lib/runtime.hpp"
#include "lib/text_file.hpp"

namespace zirp {
namespace {

// 2^31 as a float: every float below it and not below -2^31 fits an int32.
constexpr float kTwoTo31 = 2147483648.0f;

// Ends the run with the message, which also goes to the listing when one was given. It does not
// return, so whatever the caller must undo has to be done before the call.
[[noreturn]] void cannot_write(std::string_view name, TextWriter* listing) {
  const std::string message = "CANNOT WRITE \"" + std::string(name) + "\"";
  if (listing != nullptr) fatal_error(*listing, message);
  fatal_error(message);
}

void write_one(int unit, std::string_view name, const std::vector<int32_t>& table, int32_t width,
               int32_t height, ReplacedFileSet& together, TextWriter* listing) {
  if (fcb_write(unit, name, {}, table, width, height, &together) == kCbfWritten) return;
  // The set is given up before cannot_write, since nothing after that call is reached; this also
  // drops an X table already written when the Y table fails.
  together.abandon();
  cannot_write(name, listing);
}

}  // namespace

void image_name_and_format(std::string_view text, std::string& name, std::string& format) {
  int j1 = 0, j2 = 0;
  const int last = static_cast<int>(text.size());
  getstr(text, 1, last, j1, j2);
  name = j2 >= j1 ? std::string(text.substr(j1 - 1, j2 - j1 + 1)) : std::string();
  format = format_word("");
  if (j2 < j1) return;
  getstr(text, j2 + 1, last, j1, j2);
  const int length = j2 - j1 + 1;
  // Positions from getstr are 1-based and inclusive, hence j1 - 1. For "a.cbf CBF" the words lie
  // at 1..5 and 7..9, so the length is 9 - 7 + 1 = 3 and CBF is taken.
  if (j2 >= j1 && length >= 2 && length <= 10) format = format_word(text.substr(j1 - 1, length));
}

bool table_entry(float tenths, int32_t& entry) {
  const float r = std::round(tenths);  // halves away from zero; NaN stays NaN
  // Written as a negated range test so that NaN, which fails both comparisons, is refused before
  // the cast, where an out-of-range value would be undefined. A value of -2.5 tenths is stored as
  // -3.
  if (!(r >= -kTwoTo31 && r < kTwoTo31)) return false;
  entry = static_cast<int32_t>(r);
  return true;
}

void write_correction_tables(int unit, const CorrectionTables& t, TextWriter* listing) {
  ReplacedFileSet tables;
  write_one(unit, kXCorrectionsFile, t.X, t.width(), t.height(), tables, listing);
  write_one(unit, kYCorrectionsFile, t.Y, t.width(), t.height(), tables, listing);
  std::string failed;
  if (!tables.commit(failed)) cannot_write(failed, listing);
}

}  // namespace zirp
