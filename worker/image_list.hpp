// The image list file: one image entry per line, the entry being the first
// blank-delimited word of the line's first 512 characters. The list ends at
// its first line that is blank in those characters, or at the end of the
// file. With a name template the list is "SHOTNUMBERS", which holds image
// numbers and is written from the data range when no such file exists.
//
// SHOTNUMBERS holds each number right-aligned in six columns; when the last
// number has more than six digits every number takes eight columns (the
// most that a name template can hold), so no number is cut or lost. Every
// reader takes the entry as the line's first word, whatever its width.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zirp {

inline constexpr std::string_view kShotNumbers = "SHOTNUMBERS";
inline constexpr size_t kListLineLength = 512;

// The entry of one list line; empty when the line is blank in its first
// 512 characters (the end of the list).
std::string_view image_list_entry(std::string_view line);

// Columns of each number in SHOTNUMBERS when `last` is its largest number.
int shot_number_width(int32_t last);

// Writes `path` anew: every number from `first` to `last` in increasing
// order that no `exclude` range (a, b) holds (a <= n <= b), one per line.
// Returns false when the file cannot be written completely; a partly
// written file is removed then. `unit` as for TextWriter::open.
bool write_shot_numbers(const std::string& path, int unit, int32_t first, int32_t last,
                        std::span<const std::array<int32_t, 2>> exclude);

// Replaces the list file `path` with `entries`, one per line, once the
// whole list is written; false (and `path` as it was) on any failure.
bool write_image_list(const std::string& path, int unit, std::span<const std::string> entries);

// What a reading of the list gives: the number of entries, the length of
// the longest one and the first entry.
struct ImageListSummary {
  int32_t NIMG = 0;
  int32_t NAMLEN = 0;
  std::string first_entry;
};

// Reads the list file `path`; `each`, when given, sees every entry with
// its line number (1-based) as it is read. False when the file cannot be
// opened or a line cannot be read.
bool read_image_list(const std::string& path, int unit, ImageListSummary& list,
                     const std::function<void(std::string_view entry, int32_t line)>& each = {});

// The entries of lines first..last (1-based) of the list file `list` as a
// worker job reads its block: each the line's first word cut at NAMLEN
// characters. Ends the process with "CANNOT OPEN OR READ "<list>"" when the
// file cannot be opened, and with "MISSING OR ILLEGAL IMAGE NAME" at a
// missing or blank line of the block (or NAMLEN below 1).
std::vector<std::string> read_job_entries(std::string_view list, int32_t NAMLEN, int unit,
                                          int32_t first, int32_t last);

}  // namespace zirp
