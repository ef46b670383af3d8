// One COLSPOT task (see scan_images.hpp).
#include "spots/scan_images.hpp"

#include <cstdio>

#include "image/cbf_writer.hpp"
#include "image/expand_image.hpp"
#include "image/getfrm.hpp"
#include "image/image_types.hpp"
#include "lib/edit_format.hpp"
#include "lib/text_fields.hpp"
#include "lib/text_file.hpp"
#include "spots/spot_job_file.hpp"
#include "spots/strong_pixels.hpp"
#include "spots/strong_spots.hpp"
#include "worker/image_name.hpp"

namespace zirp {
namespace {

// Status of an image whose name is blank, or that is not NX x NY.
constexpr int32_t kUnreadable = -2;

// Per-task working storage, allocated once for all images of the task.
struct TaskStorage {
  // Holds the image as read, then the same image masked in place, so whatever needs the raw values
  // must come before the masking.
  std::vector<int32_t> pixels;
  std::vector<int8_t> strength;
  // The scratch members and the result are handed to the calls for each image in turn, so nothing
  // here may be shared between tasks running at once.
  StrongPixelScratch background;
  StrongSpotScratch groups;
  StrongSpotResult found;
};

// Reads the image into `pixels`: 0, or the status of the look-up or the
// reader, or kUnreadable for a blank name or an image of another size
// (the reader stops after the header of a larger image and fills only
// the front of the array from a smaller one).
int32_t read_image(const ColspotInput& in, const ColspotTask& task, const std::string& name,
                   std::span<int32_t> pixels) {
  if (trim_right(name).empty()) return kUnreadable;
  std::string file;
  const int32_t found = expandimage(0, name, task.scratch, file);
  if (found != 0) return found;
  std::string format(in.images.IMGFORMAT);  // a fresh copy: the reader writes its word back
  ImageHeader header;
  const int32_t ier = getfrm(0, task.image_unit, file, pixels, format, header);
  if (ier != kImageOk) return ier;
  return header.nx == in.NX && header.ny == in.NY ? 0 : kUnreadable;
}

void print_error(int32_t status, std::string_view name) {
  out_line("");
  out_line(" !!! ERROR !!! I/O-FLAG  =" + fmt::I(status, 5) + " CANNOT READ ");
  out_line(std::string(15, ' ') + std::string(trim_right(name)));
  out_line("               DOES FILE EXIST AND HAS \"READ\" ACCESS ?");
  out_line("");
}

// The header record carries the number of spots and comes before them, which tells a reader how
// many spot records follow. The builder is cleared before each spot, or the earlier contents would
// be written again.
bool write_image(RecordWriter& out, int32_t L, int32_t NBKG, int32_t NSTRONG,
                 std::span<const FoundSpot> spots) {
  RecordBuilder b;
  put_task_image_header(b, {L, NBKG, NSTRONG, static_cast<int32_t>(spots.size()), 0});
  out.write(b);
  for (const FoundSpot& s : spots) {
    b.clear();
    const SpotCentroid& c = s.centroid;
    put_spot_record(b, {s.segment, c.x, c.y, c.strength, c.spread1, c.spread2});
    out.write(b);
  }
  return out.ok();
}

}  // namespace

// Position 1 gives TEST000001.cbf, the number being padded with zeros to six digits.
std::string control_image_name(int32_t position) { return "TEST" + fmt::I(position, 6, 6) + ".cbf"; }

// NBX and NBY are half widths: NBX = 3 is shown as a box 7 pixels wide. Widening to 64 bits first
// keeps 2 * NBX + 1 from overflowing.
std::vector<std::string> colspot_legend(const ColspotInput& in) {
  return {
      "",
      " *** DEFINITION OF SYMBOLS ***",
      " A gliding box of size" + fmt::I(2 * int64_t{in.NBX} + 1, 5) + " X" +
          fmt::I(2 * int64_t{in.NBY} + 1, 3) + " pixels is centered at each image pixel.",
      " The value of the central pixel is compared with the background and its e.s.d. in the "
      "gliding box.",
      " The pixel is called STRONG if the standardized random variable",
      " (pixel_value - background)/e.s.d. exceeds " + fmt::F(in.STRONG_PIXEL, 6, 1),
      " NBKG        number of BACKGROUND pixels on data image",
      " NSTRONG     number of STRONG pixels on data image",
      " NSPOT       number of SPOTS formed from at least " +
          fmt::I(in.MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT, 4) + " STRONG pixels",
      "             error -1: IMAGE FILE DOES NOT EXIST",
      "             error -2: CANNOT OPEN OR READ IMAGE FILE",
      "",
      "",
      " FRAME #    NBKG NSTRONG   NSPOT",
  };
}

// Each image passes through reading, masking, strength values and spot search in that order, every
// step working on the output of the one before. An unreadable image skips these steps but still
// gets its record; only a failed write ends the task early.
bool scanimg(const ColspotJob& job, const ColspotTask& task, RecordWriter& out) {
  const ColspotInput& in = *job.in;
  const ColspotTables& tables = *job.tables;
  // With a single printing task, lines from parallel threads cannot mix, and the table lists only
  // that task's share of the images.
  const bool console = job.job == 1 && task.number == 1;
  // Both factors are widened before multiplying, so a large detector does not overflow 32 bits.
  const size_t npix = static_cast<size_t>(in.NX) * static_cast<size_t>(in.NY);
  TaskStorage w;
  w.pixels.resize(npix);
  w.strength.resize(npix);
  const auto segments = in.SEGMENT.first(static_cast<size_t>(in.NSEG));
  const StrongSpotParameters par{in.STRONG_PIXEL, in.MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT,
                                 in.MAXIMUM_NUMBER_OF_SPOTS, in.INCIDENT_BEAM_DIRECTION};
  for (int32_t p = task.images.first; p <= task.images.last; ++p) {
    // L is the position in the whole list, while p indexes the job's block. With offset 100, p = 1
    // means list position 101, whose name is job.names[0].
    const int32_t L = job.offset + p;
    const std::string name = image_file_name(in.images.IMAGE_DIRECTORY, job.names[p - 1]);
    const int32_t status = read_image(in, task, name, w.pixels);
    // These values stay as they are for an image that was not read, which gives its record of
    // zeros without spots.
    int32_t NBKG = 0, NSTRONG = 0;
    std::span<const FoundSpot> spots;
    if (status == 0) {
      // L is unique across the list, so at most one task uses the shared control handle. The image
      // must be written before mask_image replaces pixel values.
      if (L == kControlImagePosition) {
        const std::string header(trim_right(name));
        fcb_write(job.control_unit, control_image_name(L), std::span(&header, 1), w.pixels, in.NX,
                  in.NY);
      }
      const int64_t valid = mask_image(w.pixels, tables.trusted, in.MINIMUM_VALID_PIXEL_VALUE);
      strongpix(in.NBX, in.NBY, segments, in.NX, in.NY, w.pixels, tables.gain, w.strength,
                w.background);
      strongspot(segments, in.NX, in.NY, tables.xy, in.QEDSL, par, w.strength, w.groups, w.found);
      NSTRONG = w.found.NSTRONG;
      // With 1000000 valid pixels and NSTRONG = 250, NBKG is 999750.
      NBKG = static_cast<int32_t>(valid - NSTRONG);
      // This is a view into w.found, not a copy, so it has to be used before the next image's
      // search reuses that storage.
      spots = w.found.spots;
    }
    // Written for unread images too, so a completed task file has one header for every image of
    // the task.
    if (!write_image(out, L, NBKG, NSTRONG, spots)) return false;
    if (console) {
      if (status != 0) print_error(status, name);
      out_line(fmt::I(L, 7) + fmt::I(NBKG, 9) + fmt::I(NSTRONG, 8) +
               fmt::I(static_cast<int64_t>(spots.size()), 8));
    }
  }
  return true;
}

}  // namespace zirp
