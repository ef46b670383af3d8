// INIT step (see init.hpp): the listing and its echo, the order of the
// tables, the name list, the writing of the tables and the step's times.
// The tables are made in the order BLANK.cbf, GAIN.cbf, BKGINIT.cbf, each
// handing its per-pixel values to the next in memory; all three are then
// written complete under temporary names and replace their earlier
// versions together, so that a stop anywhere in the step changes none.
#include "calibration/init.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calibration/init_background.hpp"
#include "calibration/init_dark.hpp"
#include "calibration/init_gain.hpp"
#include "calibration/init_images.hpp"
#include "calibration/init_threads.hpp"
#include "calibration/init_work.hpp"
#include "calibration/step_report.hpp"
#include "image/calibration_tables.hpp"
#include "image/cbf_writer.hpp"
#include "image/expand_image.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/file_units.hpp"
#include "lib/replaced_file.hpp"
#include "lib/runtime.hpp"
#include "lib/text_fields.hpp"
#include "lib/text_file.hpp"

namespace zirp {
namespace {

constexpr std::string_view kListing = "INIT.LP";
constexpr int32_t kMaxInitThreads = 99;  // the scratch names INIT_nn.tmp have two digits

void echo(StepReport& report, const InitInput& in, const std::string& date) {
  const GoodpixInput& m = in.mask;
  report.line("");
  report.line(" ***** INIT ***** (VERSION " + std::string(trim_right(in.version)) + ")  " + date);
  report.line(" INPUT PARAMETER VALUES");
  report.line(" ----------------------");
  report.line(" IMAGE_DIRECTORY=" + std::string(trim_right(in.images.IMAGE_DIRECTORY)));
  report.line(" IMAGE_FORMAT=" + fmt::A(in.images.IMGFORMAT, 10));
  report.line(fmt::format("(' BACKGROUND_RANGE=',2I8)", in.BACKGROUND_RANGE[0],
                          in.BACKGROUND_RANGE[1]));
  report.line(fmt::format("(' NBX=',I5,' NBY=',I5)", m.NBX, m.NBY));
  report.line(fmt::format("(' MINIMUM_FRACTION_OF_BACKGROUND_REGION=',F8.3)",
                          in.MINIMUM_FRACTION_OF_BACKGROUND_REGION));
  report.line(fmt::format("(' TRUSTED_REGION=',2F8.2)", m.TRUSTED_REGION[0], m.TRUSTED_REGION[1]));
  report.line("");
  for (const std::array<float, 4>& e : m.UNTRUSTED_ELLIPSE)
    report.line(fmt::format("(' UNTRUSTED_ELLIPSE=',2(2F7.0,2X),' (X1,X2, Y1,Y2)')", e));
  for (const std::array<float, 4>& r : m.UNTRUSTED_RECTANGLE)
    report.line(fmt::format("(' UNTRUSTED_RECTANGLE= ',2(2F7.0,2X),' (X1,X2, Y1,Y2)')", r));
  for (const std::array<float, 8>& q : m.UNTRUSTED_QUADRILATERAL) {
    std::array<int32_t, 8> corners{};
    for (size_t i = 0; i < corners.size(); ++i) corners[i] = nearest_int(q[i]);
    report.line(fmt::format("(' UNTRUSTED_QUADRILATERAL=',4(2I6,2X),' (4 XY-pairs)')", corners));
  }
}

// Zeros into every array of the working storage, each thread writing its
// share of the row blocks, so that their pages are mapped in parallel.
void first_touch(InitWork& w, int32_t threads) {
  const size_t nx = static_cast<size_t>(std::max(w.NX, 0));
  parallel_row_blocks(threads, RowBlocks{w.NX, w.NY}, [&](int32_t, int32_t y1, int32_t y2) {
    const size_t at = static_cast<size_t>(y1 - 1) * nx;
    const size_t n = static_cast<size_t>(y2 - y1 + 1) * nx;
    std::fill_n(w.I1BKG.data() + at, n, int8_t{0});
    std::fill_n(w.dark.data() + at, n, 0);
    std::fill_n(w.image.data() + at, n, 0);
    std::fill_n(w.GAINTAB.data() + at, n, 0.0f);
    std::fill_n(w.BKGTAB.data() + at, n, 0.0f);
    std::fill_n(w.LABELS.data() + at, n, 0);
  });
}

// One of the three tables: its file, its entries and the stop when it
// cannot be written.
struct InitTable {
  std::string_view name;
  std::span<const int32_t> entries;
  std::string_view cannot_write;
  bool listed;  // the stop line also goes to INIT.LP
};

[[noreturn]] void cannot_write(StepReport& report, const InitTable& t) {
  if (t.listed) fatal_error(report.listing(), t.cannot_write);
  fatal_error(t.cannot_write);
}

// Writes BLANK.cbf, GAIN.cbf and BKGINIT.cbf on handle `unit`, each
// complete under its temporary name, then replaces the three together. A
// table that cannot be written removes the temporary files and ends the
// run with its line; no table is then replaced. GAIN.cbf's entries are made
// here, in the labels' array, which the background table no longer needs.
void write_tables(StepReport& report, int unit, float GAIN, InitWork& w) {
  gain_table_entries(w, GAIN, w.LABELS);
  const std::array<InitTable, 3> tables = {{
      {kDarkTableFile, w.dark, "CANNOT WRITE \"BLANK.cbf\"", false},
      {kGainTableFile, w.LABELS, "CANNOT WRITE GAIN.cbf", true},
      {kBackgroundTableFile, w.image, "CANNOT WRITE BKGINIT.cbf", true},
  }};
  ReplacedFileSet together;
  for (const InitTable& t : tables) {
    if (fcb_write(unit, t.name, {}, t.entries, w.NX, w.NY, &together) == kCbfWritten) continue;
    together.abandon();
    cannot_write(report, t);
  }
  std::string failed;
  if (together.commit(failed)) return;
  for (const InitTable& t : tables)
    if (failed == replacement_target(std::string(t.name))) cannot_write(report, t);
  fatal_error(report.listing(), "CANNOT WRITE \"" + failed + "\"");
}

}  // namespace

void init(const InitInput& in) {
  // The listing, then one image handle per thread; the first of these also
  // serves the tables and the image list.
  const int reader_flag = in.TEST > 1 ? 1 : 0;
  const int32_t threads = reader_flag != 0 ? 1 : std::clamp(in.threads, 1, kMaxInitThreads);
  std::vector<int32_t> units(static_cast<size_t>(threads) + 1, 0);
  freelun(units);
  const std::string date = datum();
  const float cpu_start = cpu_seconds();
  const int32_t wall_start = wctime();
  TextWriter lp;
  if (units[0] == 0 || units[1] == 0 || !lp.open(std::string(kListing), units[0]))
    fatal_error("CANNOT OPEN \"INIT.LP\"");
  const int unit = units[1];
  StepReport report(lp);
  echo(report, in, date);

  const int32_t first = in.BACKGROUND_RANGE[0], last = in.BACKGROUND_RANGE[1];
  if (first < 1 || last < first) fatal_error(lp, "SPECIFIED DATA IMAGES UNAVAILABLE");

  std::vector<int> slot_units;  // one image handle per thread, as far as there are free ones
  for (size_t k = 1; k < units.size() && units[k] != 0; ++k) slot_units.push_back(units[k]);
  const auto threads_used = static_cast<int32_t>(slot_units.size());
  InitWork w(in.mask.NX, in.mask.NY);
  first_touch(w, threads_used);
  w.NBX = in.mask.NBX;
  w.NBY = in.mask.NBY;
  w.MINIMUM_VALID_PIXEL_VALUE = in.MINIMUM_VALID_PIXEL_VALUE;
  w.SEGMENT = in.mask.SEGMENT.first(
      std::min(in.mask.SEGMENT.size(), static_cast<size_t>(std::max(in.mask.NSEG, 0))));
  if (goodpix(in.mask, w.I1BKG) < 1) fatal_error(lp, "CANNOT READ \"X,Y-CORRECTIONS.cbf\"");

  blank(report, unit, w.NX, w.NY, reader_flag, in.OFFSET, in.DARK_CURRENT_IMAGE, w.dark);

  InitImages images;
  images.IMAGE_DIRECTORY = in.images.IMAGE_DIRECTORY;
  images.IMGFORMAT = in.images.IMGFORMAT;
  images.first = first;
  images.entries = read_name_list(report, unit, in.images.IMAGE_LIST, first, last, in.images.NAMLEN);
  images.unit = unit;
  images.slot_units = slot_units;
  images.reader_flag = reader_flag;
  images.SECONDS = in.SECONDS;
  images.NX = w.NX;
  images.NY = w.NY;

  mkgtbl(report, images, in.GAIN, w);
  const int32_t counted = background_images(report, images, w);
  background_result(report, in.MINIMUM_FRACTION_OF_BACKGROUND_REGION, counted, w);
  write_tables(report, unit, in.GAIN, w);

  const float cpu = cpu_seconds() - cpu_start;
  const float elapsed = elapsed_seconds(wall_start, wctime());
  report.line("");
  report.line(fmt::format("(' cpu time used           ',F10.1,' sec')", cpu));
  report.line(fmt::format("(' elapsed wall-clock time ',F10.1,' sec')", elapsed));
  if (!lp.close()) fatal_error("CANNOT WRITE \"INIT.LP\"");
  for (int32_t k = 0; k < images.threads(); ++k) remove_scratch_file(init_scratch_name(k));
}

}  // namespace zirp
