// The image conversion tool (see frame_convert.hpp). Steps: the input
// line, the library item, the two names, the output checked against the
// input, lookup (decompression into the process's scratch file), header
// read, pixel read, scratch removed, CBF write on the fixed file handle 7.
#include "tools/frame_convert.hpp"

#include <cstdio>
#include <iostream>
#include <new>

#include "image/cbf_writer.hpp"
#include "image/expand_image.hpp"
#include "image/generic_plugin.hpp"
#include "image/getfrm.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/text_fields.hpp"
#include "tools/input_files.hpp"
#include "tools/pixel_array.hpp"
#include "tools/scratch_file.hpp"

namespace zirp {
namespace {

constexpr size_t kLineColumns = 1024;  // a leading blank and 1023 characters
constexpr int kUnit = 7;
constexpr std::string_view kLibrary = " LIB=";

[[noreturn]] void stop_with(std::string_view message) { stop_with_lines({fmt::list(message)}); }

[[noreturn]] void stop_not_specified() { stop_with(" Input file not specified"); }

// Ends the run on a reader status other than 0.
void check_read(int32_t ier) {
  if (ier == kImageOk) return;
  if (ier == kImageReadFailed) stop_with(" Cannot access input file");
  stop_with(" Unknown input file format");  // -3, and -4: no pixels to convert
}

}  // namespace

// The blank put in front lets a LIB= at the very start of the input match kLibrary, which begins
// with a blank, and keeps LIB= inside a longer word from matching.
ConversionLine parse_conversion_line(std::string_view text) {
  std::string buf(" ");
  buf.append(text.substr(0, kLineColumns - 1));
  buf.resize(buf.find('!') == std::string::npos ? buf.size() : buf.find('!'));
  // On a line of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the view is
  // empty and no name is found.
  const std::string_view line(buf.data(), buf.find_last_not_of(' ') + 1);

  ConversionLine c;
  // With both bounds at the end of the line, the overlap test below cannot hold, so without LIB=
  // no word is skipped.
  size_t item_begin = line.size(), item_end = line.size();
  const size_t at = line.find(kLibrary);
  if (at != std::string_view::npos) {
    c.library_given = true;
    item_begin = at;
    const size_t value = at + kLibrary.size();
    std::string_view rest;
    c.library.assign(first_word(line.substr(value), &rest));
    item_end = line.size() - rest.size();
  }

  std::string* const names[] = {&c.input, &c.output};
  size_t taken = 0;
  size_t pos = 0;
  while (taken < 2) {
    const size_t b = line.find_first_not_of(' ', pos);
    if (b == std::string_view::npos) break;
    size_t e = line.find(' ', b);
    if (e == std::string_view::npos) e = line.size();
    pos = e;
    // In " a.cbf LIB=/x.so b.cbf" the item spans 6 to 16: a.cbf (1 to 6) and b.cbf (17 to 22) stay
    // names, LIB=/x.so (7 to 16) is skipped. A path set off by blanks after LIB= is a second word
    // and is skipped too.
    if (b < item_end && e > item_begin) continue;  // part of the library item
    names[taken++]->assign(line.substr(b, e - b));
  }
  return c;
}

void frameconv() {
  std::string text;
  if (!std::getline(std::cin, text)) stop_not_specified();
  const ConversionLine c = parse_conversion_line(text);

  std::string imgformat = format_word("");
  if (c.library_given) {
    if (c.library.empty()) stop_with(" Unknown input file format");
    generic_data_plugin::set_library(c.library);
    imgformat = format_word("GENERIC");
  }
  // Names are filled in order, so an empty output also covers a missing input.
  if (c.output.empty()) stop_not_specified();
  InputFiles input;
  input.add(c.input);
  refuse_output_over_input(input, c.output);

  ScratchFile scratch("frameconv_");
  if (!scratch.created()) fatal_error("CANNOT CREATE A SCRATCH FILE IN THE WORKING DIRECTORY");
  std::string actnam;
  if (expandimage(0, c.input, scratch.name(), actnam) != 0) stop_not_specified();

  ImageHeader header;
  // The empty pixel span makes this a header read; its nx and ny size the array for the second
  // call.
  check_read(getfrm(0, kUnit, actnam, {}, imgformat, header));
  PixelArray pixels;
  // Widening before the product matters: 65536 * 65536 is 2^32, too large for int32_t.
  const int64_t n = static_cast<int64_t>(header.nx) * header.ny;
  try {
    if (header.nx > 0 && header.ny > 0) pixels = PixelArray(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    fatal_error("CANNOT ALLOCATE THE IMAGE OF NX= " + std::to_string(header.nx) +
                " NY= " + std::to_string(header.ny));
  }
  check_read(getfrm(0, kUnit, actnam, pixels.span(), imgformat, header));
  // actnam may name the scratch file, so it has to stay until the second getfrm is done.
  scratch.remove();

  if (fcb_write(kUnit, c.output, {}, pixels.span(), header.nx, header.ny) != kCbfWritten)
    stop_with(" Cannot write tempfile");
}

}  // namespace zirp
