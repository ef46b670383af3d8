// COLSPOT join: SPOT.ZIRP, COLSPOT.LST and the per-image table of the
// COLSPOT listing from the spot-finding jobs' record files.
//
// SPOT_nn.tmp (spots/spot_job_file.hpp), one file per job: image headers,
// each followed by its spot records when its kept count is at least 1,
// then a header whose list position is 0, then the job's CPU and elapsed
// seconds (may be missing). A list position outside 1 .. NIMG, or more
// image headers in all than NIMG, makes the file unreadable.
//
// COLSPOT.LST: the name of every image listed in SPOT.ZIRP, one per line,
// trailing blanks removed. SPOT.ZIRP: see worker/spot_file.hpp; an image is listed
// when its kept count is at least 1, under the list entry of its position.
// Both files replace their previous versions together, once both are
// complete. When no image has enough spots neither is replaced (a spot
// list without images would stop every later step): the listing and the
// summary are written, then the step stops with an error.
#include <array>
#include <string>
#include <vector>

#include "worker/image_list.hpp"
#include "worker/job_files.hpp"
#include "driver/join_files.hpp"
#include "driver/joins.hpp"
#include "spots/spot_job_file.hpp"
#include "worker/spot_file.hpp"
#include "lib/text_fields.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/file_units.hpp"
#include "lib/record_file.hpp"
#include "lib/text_file.hpp"

namespace zirp {
namespace {

constexpr std::string_view kLegend[] = {
    "",
    " *** DEFINITION OF SYMBOLS ***",
    " NBKG        NUMBER OF BACKGROUND PIXELS ON DATA IMAGE",
    " NSTRONG     NUMBER OF STRONG PIXELS ON DATA IMAGE",
    " NSPOT       NUMBER OF ACCEPTED SPOTS FROM DATA IMAGE",
    "             -1: IMAGE FILE DOES NOT EXIST",
    "             -2: CANNOT OPEN OR READ IMAGE FILE",
    "",
    " FRAME #      NBKG     NSTRONG   NSPOT",
};

// The entries of the first NIMG lines of the image list file.
std::vector<std::string> read_name_table(TextWriter& LP, const std::string& list, int unit,
                                         int32_t NIMG, int32_t NAMLEN) {
  std::vector<std::string> names;
  TextReader file;
  if (!file.open(list, unit)) fatal_error(LP, "CANNOT OPEN OR READ LIST OF IMAGE FILE NAMES");
  std::string line;
  for (int32_t i = 1; i <= NIMG; ++i) {
    if (file.getline(line) != TextReader::Status::Ok) {
      fatal_error(LP, "CANNOT OPEN OR READ LIST OF IMAGE FILE NAMES");
    }
    const std::string_view entry = image_list_entry(line);
    if (entry.empty()) fatal_error(LP, "CANNOT OPEN OR READ LIST OF IMAGE FILE NAMES");
    if (entry.size() > static_cast<size_t>(std::max(NAMLEN, 0))) {
      stop_with_lines({fmt::list(" !!! ERROR !!! IMAGE FILE NAME EXCEEDS ", NAMLEN, " CHARACTERS")},
                      &LP);
    }
    names.emplace_back(entry);
  }
  return names;
}

}  // namespace

void join_colspot(TextWriter& LP, const ColspotJoinInput& in, std::span<float> TIMES) {
  std::array<int32_t, 3> units{};
  freelun(units);
  if (units[0] == 0 || units[1] == 0 || units[2] == 0) fatal_error("NO FREE FILE HANDLE FOUND");

  const std::vector<std::string> names =
      read_name_table(LP, std::string(trim_right(in.images.IMAGE_LIST)), units[0], in.images.NIMG,
                      in.images.NAMLEN);

  ReplacedFile image_list, spot_list;
  ReplacedFileSet results;
  auto abandon = [&] {
    image_list.abandon();
    spot_list.abandon();
    results.abandon();
  };
  auto cannot_write = [&](const std::string& file) {
    abandon();
    fatal_error(LP, "CANNOT OPEN OR WRITE \"" + file + "\"");
  };
  if (!image_list.open(kSpotImageList, units[2])) cannot_write(kSpotImageList);
  for (std::string_view l : kLegend) LP.line(l);
  if (!spot_list.open(kSpotFileName, units[1])) cannot_write(kSpotFileName);
  spot_list.out().line(trim_right(in.images.IMAGE_DIRECTORY));

  const SpotFileLayout layout(false);
  const fmt::Format image_line("(I8,I10,I12,I8)");
  std::string line;
  std::vector<std::byte> record;
  int32_t with_spots = 0;
  int32_t images = 0;  // image headers of all jobs, at most NIMG
  for (int32_t j = 1; j <= in.NJOBS; ++j) {
    const std::string name = job_file_name(kSpotJobPrefix, j);
    auto cannot_read = [&] {
      abandon();
      stop_on_job_file(LP, "COLSPOT", name);
    };
    RecordReader file;
    if (!file.open(name, units[0])) cannot_read();
    for (;;) {
      SpotImageHeader h;
      if (file.next(record) != RecordReader::Status::Ok || !get_image_header(record, h)) {
        cannot_read();
      }
      if (h.position < 1) break;
      if (h.position > in.images.NIMG || ++images > in.images.NIMG) cannot_read();
      LP.line(image_line(h.position, h.NBKG, h.NSTRONG, h.NSPOT));
      if (h.kept < 1) continue;
      ++with_spots;
      const std::string& image = names[static_cast<size_t>(h.position - 1)];
      image_list.out().line(image);
      spot_list.out().line(image);
      layout.counts(line, h.NBKG, h.NSTRONG, h.NSPOT);
      spot_list.out().line(line);
      for (int32_t k = 0; k < h.NSPOT; ++k) {
        SpotRecord s;
        if (file.next(record) != RecordReader::Status::Ok || !get_spot_record(record, s)) {
          cannot_read();
        }
        layout.spot(line, s.segment, s.x, s.y, s.strength);
        spot_list.out().line(line);
      }
    }
    if (read_times(file, job_times(TIMES, j)) == TimesRecord::Bad) cannot_read();
    file.close();
    remove_job_file(name);
  }
  if (!image_list.complete(results)) cannot_write(kSpotImageList);
  if (!spot_list.complete(results)) cannot_write(kSpotFileName);
  if (with_spots > 0) {
    std::string failed;
    if (!results.commit(failed)) cannot_write(failed);
  }

  to_listing_and_stdout(LP, fmt::format("(/I10,' out of ',I10,' images contain a sufficient "
                                        "number of diffraction spots'/)",
                                        with_spots, in.images.NIMG));
  if (with_spots == 0) {
    results.abandon();
    fatal_error(LP, "NO IMAGE WITH A SUFFICIENT NUMBER OF DIFFRACTION SPOTS; \"" +
                        std::string(kSpotFileName) + "\" AND \"" + kSpotImageList +
                        "\" NOT CHANGED");
  }
}

}  // namespace zirp
