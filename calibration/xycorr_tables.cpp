// Table entries and the writing of both tables (see xycorr_tables.hpp).
#include "calibration/xycorr_tables.hpp"

#include <cmath>
#include <string>

#include "image/cbf_writer.hpp"
#include "lib/fatal.hpp"
#include "lib/text_file.hpp"

namespace zirp {
namespace {

// 2^31 as a float: every float below it and not below -2^31 fits an int32.
constexpr float kTwoTo31 = 2147483648.0f;

void write_one(int unit, std::string_view name, const std::vector<int32_t>& table, int32_t width,
               int32_t height, TextWriter* listing) {
  if (fcb_write(unit, name, {}, table, width, height) == kCbfWritten) return;
  const std::string message = "CANNOT WRITE \"" + std::string(name) + "\"";
  if (listing != nullptr) fatal_error(*listing, message);
  fatal_error(message);
}

}  // namespace

bool table_entry(float tenths, int32_t& entry) {
  const float r = std::round(tenths);  // halves away from zero; NaN stays NaN
  if (!(r >= -kTwoTo31 && r < kTwoTo31)) return false;
  entry = static_cast<int32_t>(r);
  return true;
}

void write_correction_tables(int unit, const CorrectionTables& t, TextWriter* listing) {
  write_one(unit, kXCorrectionsFile, t.X, t.width(), t.height(), listing);
  write_one(unit, kYCorrectionsFile, t.Y, t.width(), t.height(), listing);
}

}  // namespace zirp
