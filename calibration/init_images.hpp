// The data images of the INIT step: the name list taken from the image list
// file, the name of each list position, and the read of one image, shared
// by the gain and the background pass (each image is read once per pass;
// the background pass needs the gain table of every image). Images are
// read into slots, one per thread (init_threads.hpp), each slot with its
// own file handle and its own scratch file.
//
// Name list: lines first..last of the image list file; each entry is the
// line's entry as every step reads it (worker/image_list.hpp), cut to
// NAMLEN characters. The name of a position is made from its entry as the
// worker steps make it (worker/image_name.hpp): getnam(entry read as an
// integer, template) when the directory text holds a "?", else the
// directory text without trailing blanks followed by the entry.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calibration/init_threads.hpp"
#include "calibration/step_report.hpp"
#include "lib/fatal.hpp"
#include "lib/threads.hpp"

namespace zirp {

// The scratch file for a decompressed copy of a table or image (of the
// first slot); removed after each read and at the end of the step.
inline constexpr std::string_view kInitScratch = "INIT.tmp";

// The scratch file of slot k (0-based): INIT.tmp for the first, INIT_nn.tmp
// with nn = k + 1 in two digits for the others.
std::string init_scratch_name(int32_t k);

// Status of an image whose size is not NX x NY (the read-error code of a
// wrong data format).
inline constexpr int32_t kWrongImageSize = -3;

struct InitImages {
  std::string_view IMAGE_DIRECTORY;  // directory prefix or name template
  std::string_view IMGFORMAT;        // format word, copied for every read
  int32_t first = 1;                 // list position of entries[0]
  std::vector<std::string> entries;
  int unit = 0;                 // file handle for the tables (and the first slot's images)
  std::vector<int> slot_units;  // file handle of each slot; slot 0 uses `unit` when empty
  int reader_flag = 0;  // 1: the readers print their diagnostics
  int32_t SECONDS = 0;  // wait for a missing image file
  int32_t NX = 0;
  int32_t NY = 0;

  // The name of list position p (first <= p < first + entries.size());
  // empty when none can be made (a template entry that is not a number, or
  // a number that does not fit the template).
  std::string name(int32_t p) const;

  // Looks up and reads image `name` into `pixels` (NX NY values) with the
  // file handle and scratch file of slot `slot`. Returns 0, the lookup or
  // reader status, or kWrongImageSize when the image read is not NX x NY.
  int32_t read(const std::string& name, std::span<int32_t> pixels, int32_t slot = 0) const;

  // The names of list positions p..min(p + threads() - 1, last), one per slot,
  // up to the first position whose name cannot be made; `blank` tells
  // whether the list was cut there.
  std::vector<std::string> round_names(int32_t p, bool& blank) const;

  int32_t last() const { return first + static_cast<int32_t>(entries.size()) - 1; }
  // Threads of the image loops: one per slot handle, at least one.
  int32_t threads() const { return std::max(static_cast<int32_t>(slot_units.size()), 1); }
  // Slots a round needs: the threads, at most one per image.
  size_t slots() const {
    return std::min(static_cast<size_t>(threads()), entries.size());
  }
};

// The image loop of a table, in rounds of one image per slot: the slots
// (at least images.slots(), each with a `name`) take the names of the
// round's list positions; prepare(slot, k) reads and prepares the image of
// slot k, for every slot of the round in parallel (parallel_for); then
// in_order(p, round) takes the round's slots, for list positions p, p + 1,
// ..., in image order. A name that cannot be made ends the run with
// `blank_message` once the images before it are taken.
template <class Slot, class Prepare, class InOrder>
void image_rounds(StepReport& report, const InitImages& images, std::vector<Slot>& slots,
                  std::string_view blank_message, const Prepare& prepare, const InOrder& in_order) {
  const int32_t threads = images.threads();
  for (int32_t p = images.first; p <= images.last(); p += threads) {
    bool blank = false;
    const std::vector<std::string> names = images.round_names(p, blank);
    for (size_t k = 0; k < names.size(); ++k) slots[k].name = names[k];
    parallel_for(threads, static_cast<int32_t>(names.size()),
                 [&](int32_t k) { prepare(slots[static_cast<size_t>(k)], k); });
    in_order(p, std::span(slots).first(names.size()));
    if (blank) fatal_error(report.listing(), blank_message);
  }
}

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
