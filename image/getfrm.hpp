// The image reader front end getfrm: hands an image file to the format
// readers in a fixed order (GENERIC, CBF, TIFF, SMV, MAR345, RAXIS, BRUKER,
// STOE, MAR, CCP4, HARVARD), or only to the reader that the format word
// names, and writes back the word of the reader that recognised the file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "image/image_types.hpp"

namespace zirp {

// One row of the reader table: the format word, the text a format word
// must begin with to select the reader (the word and its blanks), and the
// reader in the common form (the GENERIC and TIFF readers wrapped).
struct FormatEntry {
  std::string_view word;
  std::string_view match;
  FormatReader read;
};

// The readers in the order in which a blank format word tries them.
std::span<const FormatEntry> format_readers();

// getfrm(IDIAG, IFILE, NAME, NPIX, IFRAME, IMGFORMAT, NX, NY, QX, QY, IER):
// reads `name` (trailing blanks ignored) into `iframe` (capacity NPIX; empty
// asks for the header alone). `imgformat` is the 10-character format word
// (a shorter text counts as blank-padded): blank tries every reader, else
// only the one whose match text it begins with. Returns IER; on 0 or -4
// `imgformat` becomes the recognising reader's word padded to 10
// characters. A word that selects no reader gives -3 with the header reset.
int32_t getfrm(int idiag, int ifile, std::string_view name, std::span<int32_t> iframe,
               std::string& imgformat, ImageHeader& header);

// The same over another reader table (the dispatch itself).
int32_t getfrm_with(std::span<const FormatEntry> readers, int idiag, int ifile,
                    std::string_view name, std::span<int32_t> iframe, std::string& imgformat,
                    ImageHeader& header);

}  // namespace zirp
