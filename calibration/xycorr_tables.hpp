// What every method of the XYCORR step shares: the name and format word of
// an input image, forming a table entry from a correction in tenths of a
// pixel, and writing both tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "image/correction_tables.hpp"

namespace zirp {

class TextWriter;

inline constexpr std::string_view kZeroTablesLine = " X/Y-CORRECTION LOOK-UP TABLES SET TO ZERO";
inline constexpr std::string_view kIllegalDetectorParameters = "ILLEGAL DETECTOR PARAMETER VALUES.";

// The scratch file for a decompressed copy of an input image; removed
// (remove_scratch_file) once the image is read.
inline constexpr std::string_view kXycorrScratch = "XYCORR.tmp";

// An input image's text: its first blank-delimited word is the file name;
// a second word of 2 to 10 characters is the format word (blank-padded to
// 10), any other second word or none leaves the format word blank so that
// every reader is tried.
void image_name_and_format(std::string_view text, std::string& name, std::string& format);

// rnd(tenths), halves away from zero, into `entry`. False, with `entry`
// untouched, when the value is not finite or its nearest integer does not
// fit a 32-bit entry.
bool table_entry(float tenths, int32_t& entry);

// Writes the X table as X-CORRECTIONS.cbf, then the Y table as
// Y-CORRECTIONS.cbf, each (MX + 1) x (MY + 1) with no header lines, on file
// handle `unit`. The two files replace their previous versions together,
// once both are complete, so they always come from the same run. A table
// that cannot be written ends the run with " !!! ERROR !!! CANNOT WRITE
// "<name>"" on standard output, and also in `listing` when given; neither
// file is then replaced.
void write_correction_tables(int unit, const CorrectionTables& t, TextWriter* listing = nullptr);

}  // namespace zirp
