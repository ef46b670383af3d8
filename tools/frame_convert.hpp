// The image conversion tool frameconv: converts one image of any format
// getfrm knows (compressed or not, or served by the detector-data plug-in)
// into a CBF image.
//
// Standard input: one line with the input image name, the output file name
// and optionally LIB= and the plug-in library path, anywhere on the line;
// text after "!" is ignored. A compressed input is decompressed into a
// scratch file of the process, never into the output, which is written
// only once the image has been read. An output that is the input file
// (or the compressed form read for it) is refused before anything is read.
// Prints nothing on success; each failure prints one message and ends with
// a non-zero status.
#pragma once

#include <string>
#include <string_view>

namespace zirp {

// What the input line names.
struct ConversionLine {
  std::string input;           // first name
  std::string output;          // second name (empty: fewer than two names)
  bool library_given = false;  // LIB= found
  std::string library;         // its path (empty when only blanks follow)
};

// Picks the names and the library from one input line (the first 1023
// characters count). Words that overlap the LIB= item (from the blank in
// front of LIB= to the end of its path) are not names.
ConversionLine parse_conversion_line(std::string_view text);

// The program: one line from standard input, one conversion.
void frameconv();

}  // namespace zirp
