// The engine's text reflection format KVO_ASCII, in which it writes the
// merged file (OUTPUT_FILE) and the unmerged file (LONG_OUTPUT_FILE) and
// which its reference data reader accepts:
//
//   the header: the format line "!FORMAT=KVO_ASCII ...", the version and
//   date, the file's own name and every input file, the image and segment
//   counts, the resolution range, space group, cell and overload (written
//   by kvo_header); a file's own lines (merged file: the variance model);
//   the item declarations "!NUMBER_OF_ITEMS_IN_EACH_DATA_RECORD=n", one
//   "!ITEM_name=k" line per item and "!END_OF_HEADER" (kvo_items);
//   one record line per reflection, its items in free format;
//   the end line "!END_OF_DATA" followed by two blanks.
//
// A reader knows the format by its first line, finds the records after the
// line that holds "!END_OF_HEADER" and stops at a line that holds
// "!END_OF_DATA".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/text_file.hpp"
#include "lib/unit_cell.hpp"

namespace zirp {

inline constexpr std::string_view kKvoFormatKey = "!FORMAT=KVO_ASCII";
inline constexpr std::string_view kKvoEndOfHeader = "!END_OF_HEADER";
inline constexpr std::string_view kKvoEndOfDataKey = "!END_OF_DATA";
// The last line as written: the key and two blanks.
inline constexpr std::string_view kKvoEndOfData = "!END_OF_DATA  ";

// What the header of the engine's output files names.
struct KvoHeader {
  std::string version_line;  // version, "  BUILT=" and the build date
  std::string ZEIT;
  std::string OUTPUT_FILE;   // this file's name
  std::vector<std::string> INPUT_FILE;
  int32_t NIMGTOT = 0;
  int32_t NSEG = 0;
  float S2MIN = 0.0f, S2MAX = 0.0f;
  int32_t SPACE_GROUP_NUMBER = 0;
  Cell cell{};
  int32_t OVERLOAD = 0;
};

// The header lines from the format line to "!OVERLOAD=".
std::vector<std::string> kvo_header(const KvoHeader& h);

// The item declarations and the header's end line; each item is its name,
// "=", its number and an optional remark ("H=1", "INF=9  INPUT_FILE ...").
std::vector<std::string> kvo_items(std::span<const std::string_view> items);

// True when `first_line` (a file's first line) names the format.
bool is_kvo_file(std::string_view first_line);

}  // namespace zirp
