// The image reader front end: the reader table and the dispatch over it.
// The GENERIC reader (the detector-data plug-in) takes neither the message
// flag nor a file handle; the TIFF reader works on a file that the front
// end opens as 2048-byte blocks and closes after the call.
#include "image/getfrm.hpp"

#include <array>

#include "image/block_file.hpp"
#include "image/format_readers.hpp"
#include "image/image_name.hpp"
#include "image/open_image.hpp"
#include "lib/text_fields.hpp"

namespace zirp {
namespace {

constexpr size_t kTiffBlockLength = 2048;

int32_t generic_entry(int, int, std::string_view name, std::span<int32_t> iframe,
                      ImageHeader& header) {
  return generic_getfrm(name, iframe, header);
}

int32_t tiff_entry(int idiag, int ifile, std::string_view name, std::span<int32_t> iframe,
                   ImageHeader& header) {
  BlockFile file;
  if (!open_image(file, std::string(name), ifile, header)) return kImageReadFailed;
  std::array<std::byte, kTiffBlockLength> block{};
  return tiff_rf(idiag, file, block, iframe, header);
}

constexpr std::array<FormatEntry, 11> kReaders = {{
    {"GENERIC", "GENERIC ", generic_entry},
    {"CBF", "CBF  ", fcb_read},
    {"TIFF", "TIFF ", tiff_entry},
    {"SMV", "SMV ", smv},
    {"MAR345", "MAR345 ", mar345},
    {"RAXIS", "RAXIS ", raxis},
    {"BRUKER", "BRUKER ", bruker},
    {"STOE", "STOE ", stoe},
    {"MAR", "MAR   ", mar},
    {"CCP4", "CCP4 ", ccp4},
    {"HARVARD", "HARVARD ", xengen},
}};

}  // namespace

std::span<const FormatEntry> format_readers() { return kReaders; }

int32_t getfrm_with(std::span<const FormatEntry> readers, int idiag, int ifile,
                    std::string_view name, std::span<int32_t> iframe, std::string& imgformat,
                    ImageHeader& header) {
  const std::string word = format_word(imgformat);
  const bool blank = is_blank(word);
  name = trim_right(name);
  int32_t ier = kImageNotFormat;
  bool called = false;
  for (const FormatEntry& r : readers) {
    if (!blank && !word.starts_with(r.match)) continue;
    called = true;
    ier = r.read(idiag, ifile, name, iframe, header);
    if (ier == kImageOk || ier == kImageUnsupported) {
      imgformat = format_word(r.word);
      return ier;
    }
  }
  // A word that selects no reader: nothing was read.
  if (!called) header.reset();
  return ier;
}

int32_t getfrm(int idiag, int ifile, std::string_view name, std::span<int32_t> iframe,
               std::string& imgformat, ImageHeader& header) {
  return getfrm_with(kReaders, idiag, ifile, name, iframe, imgformat, header);
}

}  // namespace zirp
