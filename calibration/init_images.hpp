// The data images of the INIT step: the name list taken from the image list
// file, the name of each list position, and the read of one image, shared
// by the gain and the background pass (each image is read once per pass).
//
// Name list: lines first..last of the image list file; each entry is the
// line's entry as every step reads it (worker/image_list.hpp), cut to
// NAMLEN characters. The name of a position is made from its entry as the
// worker steps make it (worker/image_name.hpp): getnam(entry read as an
// integer, template) when the directory text holds a "?", else the
// directory text without trailing blanks followed by the entry.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zirp {

class StepReport;

// The scratch file for a decompressed copy of a table or image; removed
// after each read and at the end of the step.
inline constexpr std::string_view kInitScratch = "INIT.tmp";

// Status of an image whose size is not NX x NY (the read-error code of a
// wrong data format).
inline constexpr int32_t kWrongImageSize = -3;

struct InitImages {
  std::string_view IMAGE_DIRECTORY;  // directory prefix or name template
  std::string_view IMGFORMAT;        // format word, copied for every read
  int32_t first = 1;                 // list position of entries[0]
  std::vector<std::string> entries;
  int unit = 0;         // file handle for the images
  int reader_flag = 0;  // 1: the readers print their diagnostics
  int32_t SECONDS = 0;  // wait for a missing image file
  int32_t NX = 0;
  int32_t NY = 0;

  // The name of list position p (first <= p < first + entries.size());
  // empty when none can be made (a template entry that is not a number, or
  // a number that does not fit the template).
  std::string name(int32_t p) const;

  // Looks up and reads image `name` into `pixels` (NX NY values). Returns
  // 0, the lookup or reader status, or kWrongImageSize when the image read
  // is not NX x NY.
  int32_t read(const std::string& name, std::span<int32_t> pixels) const;
};

// Lines first..last of the image list file `path`, read on handle `unit`,
// as name-list entries cut to NAMLEN characters. A file that cannot be
// opened, or that ends or fails before line `last`, ends the run with
// " !!! ERROR !!! CANNOT OPEN OR READ "<path>""; a selected line that is
// blank in its first 512 characters with
// " !!! ERROR !!! ILLEGAL IMAGE-NAME CONSTRUCT" (both to the listing and
// standard output).
std::vector<std::string> read_name_list(StepReport& report, int unit, std::string_view path,
                                        int32_t first, int32_t last, int32_t NAMLEN);

// The lines of an image that cannot be read, with its status.
void report_read_error(StepReport& report, std::string_view name, int32_t status);

// The legend lines of the read status, as both image loops list them.
void report_io_flag_legend(StepReport& report);

}  // namespace zirp
