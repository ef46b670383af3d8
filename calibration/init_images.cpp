// Data images of the INIT step (see init_images.hpp).
#include "calibration/init_images.hpp"

#include <algorithm>

#include "calibration/step_report.hpp"
#include "image/expand_image.hpp"
#include "image/getfrm.hpp"
#include "image/image_types.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/text_fields.hpp"
#include "lib/text_file.hpp"
#include "worker/image_list.hpp"
#include "worker/image_name.hpp"

namespace zirp {

// Position p maps to index p - first: with first = 5, position 7 is entries[2]. A position below
// first wraps to a huge index, so at() throws for it as it does past the end.
std::string InitImages::name(int32_t p) const {
  return image_file_name(IMAGE_DIRECTORY, entries.at(static_cast<size_t>(p - first)));
}

std::string init_scratch_name(int32_t k) {
  if (k == 0) return std::string(kInitScratch);
  // Slot 1 gives "02" and slot 99 gives "100"; padding never cuts a number, so no two slots share
  // a scratch file.
  std::string nn = std::to_string(k + 1);
  if (nn.size() < 2) nn.insert(0, 1, '0');
  return "INIT_" + nn + ".tmp";
}

int32_t InitImages::read(const std::string& image, std::span<int32_t> pixels, int32_t slot) const {
  const std::string scratch = init_scratch_name(slot);
  const int handle = slot_units.empty() ? unit : slot_units.at(static_cast<size_t>(slot));
  std::string actual;
  int32_t status = expandimage(SECONDS, image, scratch, actual);
  if (status == 0) {
    std::string format(IMGFORMAT);
    ImageHeader header;
    status = getfrm(reader_flag, handle, actual, pixels, format, header);
    // The size is tested only after a good read, so a lookup or reader status is never replaced by
    // kWrongImageSize.
    if (status == kImageOk && (header.nx != NX || header.ny != NY)) status = kWrongImageSize;
  }
  // Reached on every status, a failed lookup included, so no return may be added above it.
  remove_scratch_file(scratch);
  return status;
}

std::vector<std::string> InitImages::round_names(int32_t p, bool& blank) const {
  std::vector<std::string> names;
  blank = false;
  // With positions 1..10 and four threads, the round at p = 9 holds just 9 and 10.
  for (int32_t q = p; q <= last() && q < p + threads(); ++q) {
    std::string n = name(q);
    if (n.empty()) {
      // Stopping instead of skipping keeps names[k] tied to position p + k, which image_rounds
      // relies on when it hands names to slots.
      blank = true;
      break;
    }
    names.push_back(std::move(n));
  }
  return names;
}

std::vector<std::string> read_name_list(StepReport& report, int unit, std::string_view path,
                                        int32_t first, int32_t last, int32_t NAMLEN) {
  const std::string unreadable = "CANNOT OPEN OR READ \"" + std::string(trim_right(path)) + "\"";
  TextReader list;
  if (!list.open(std::string(trim_right(path)), unit)) fatal_error(report.listing(), unreadable);
  std::vector<std::string> entries;
  // last must be at least first - 1; a smaller one would turn into a huge size here.
  entries.reserve(static_cast<size_t>(last - first + 1));
  std::string line;
  for (int32_t n = 1; n <= last; ++n) {
    if (list.getline(line) != TextReader::Status::Ok) fatal_error(report.listing(), unreadable);
    // Lines before first must still be read to reach it, but their content is not checked.
    if (n < first) continue;
    const std::string_view entry = image_list_entry(line);
    if (entry.empty()) fatal_error(report.listing(), "ILLEGAL IMAGE-NAME CONSTRUCT");
    // A negative NAMLEN would become a huge length and keep the whole entry, hence the floor of 0.
    // The text is stored as its own string because line is reused by the next read.
    entries.emplace_back(entry.substr(0, static_cast<size_t>(std::max(NAMLEN, 0))));
  }
  list.close();
  return entries;
}

void report_read_error(StepReport& report, std::string_view name, int32_t status) {
  report.line("");
  report.line(" !!! ERROR !!! CANNOT READ IMAGE " + std::string(trim_right(name)));
  report.line(fmt::format("('               I/O-FLAG  =',I5)", status));
  report.line("               DOES FILE EXIST AND HAS \"READ\" ACCESS ?");
  report.line("");
}

// Status -3 also stands for an image of the wrong size, since kWrongImageSize shares that code.
void report_io_flag_legend(StepReport& report) {
  report.line(" I/O-FLAG  = ERROR CODE AFTER ACCESSING DATA IMAGE ");
  report.line("              0: NO ERROR");
  report.line("             -1: CANNOT OPEN OR READ IMAGE FILE");
  report.line("             -3: WRONG DATA FORMAT");
}

}  // namespace zirp
