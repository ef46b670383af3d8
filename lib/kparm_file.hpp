// The per-image geometry file KPARM.ZIRP, which the indexing join writes
// and the driver (its header) and the INTEGRATE jobs read, and whose
// layout the scaling engine's refined parameter files (GKPARM.ZIRP)
// share. Lines, each value right-aligned in its field:
//
//   1               the image directory or name template, trailing blanks
//                   removed (A)
//   2               images that follow, NSEG, NX, NY, QX, QY (4I10,2F12.6)
//   3               SPACE_GROUP_NUMBER (I6)
//   4               OSCILLATION_RANGE, ROTATION_AXIS (F10.4,3F10.6)
//   5 .. 4 + NSEG   per segment: first x, last x, first y, last y; ORGXS,
//                   ORGYS, FS; X-axis and Y-axis in the detector frame
//                   (4I6,3F8.2,6F9.5)
//
// then nine lines per image: its name (as given: all NAMLEN characters in
// KPARM.ZIRP, trimmed in GKPARM.ZIRP); wavelength
// and incident beam wave vector (4F15.6); the real-space cell vectors a, b
// and c, one per line (3E14.6); ORGX, ORGY, F (3F15.6); the detector
// X-axis, Y-axis and normal, one per line (3F15.6). Readers find the
// block of image i after 4 + NSEG + 9 (i - 1) lines; they read every line
// but the names in free format. Lines 2 to 4 may run on to later lines;
// a segment line and each number line of an image block must hold exactly
// its values, so that a block moved by lines added or lost (a damaged
// file) is an error, never another image's numbers.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/free_read.hpp"
#include "lib/image_geometry.hpp"
#include "lib/small_linalg.hpp"
#include "lib/text_file.hpp"

namespace zirp {

inline constexpr const char* kKparmFileName = "KPARM.ZIRP";

struct KparmHeader {
  std::string directory;
  int32_t NIMG = 0;  // image blocks that follow
  int32_t NSEG = 0;
  int32_t NX = 0;
  int32_t NY = 0;
  float QX = 0.0f;
  float QY = 0.0f;
  int32_t SPACE_GROUP_NUMBER = 0;
  float OSCILLATION_RANGE = 0.0f;
  Vec3 ROTATION_AXIS{};
};

struct KparmSegment {
  std::array<int32_t, 4> range{};  // first x, last x, first y, last y
  float ORGXS = 0.0f;
  float ORGYS = 0.0f;
  float FS = 0.0f;
  Vec3 x_axis{};
  Vec3 y_axis{};
};

// The segment line of a segment's pixel range and geometry (its frame's
// X-axis and Y-axis).
KparmSegment kparm_segment(const std::array<int32_t, 4>& range, const DetectorSegment& s);
// The geometry of a segment line, its frame made from the two axes by
// detector_frame (lib/detector_geometry.hpp), whose status it returns (0,
// or -1 for axes that give no frame).
int32_t segment_geometry(const KparmSegment& k, DetectorSegment& s);

// One image's block: its name and geometry (the segments are the run's,
// in the header; the image's own are neither written nor read).
struct KparmImage {
  std::string name;
  ImageGeometry geometry;
};

// Appends the lines 1 .. 4 + NSEG, each ending in a newline.
void kparm_header(std::string& out, const KparmHeader& h, std::span<const KparmSegment> segments);
// Appends the nine lines of one image.
void kparm_image(std::string& out, const KparmImage& image);

// Reads the file line by line; what a short or unreadable file means is
// the caller's to say. Each read gives Ok, End (the file ended first) or
// Error (also a line that does not hold exactly its values); values not
// read stay as they were.
class KparmReader {
 public:
  // Opens an existing file on handle `unit` (0: the lowest free one).
  bool open(const std::string& path, int unit);
  // Line 1 as text.
  ReadStatus directory(std::string& line);
  // Line 2: NIMG, NSEG, NX, NY, QX, QY.
  ReadStatus sizes(KparmHeader& h);
  // Lines 3 and 4: SPACE_GROUP_NUMBER; OSCILLATION_RANGE, ROTATION_AXIS.
  ReadStatus crystal(KparmHeader& h);
  // The next segment line.
  ReadStatus segment(KparmSegment& s);
  // Passes over the 9 n lines of n image blocks, whatever they hold.
  ReadStatus skip_images(int64_t n);
  // The next image block, its name cut or blank-padded to NAMLEN
  // characters.
  ReadStatus image(KparmImage& m, size_t NAMLEN);
  // Ok when nothing but blank lines follows; Error at the first other line.
  ReadStatus rest_blank();
  // The lines read so far: after an Error for a line that does not hold
  // its values, that line's number.
  int64_t lines_read() const { return file_.lines_read(); }

 private:
  ReadStatus line(std::string& text);
  template <class... Ts>
  ReadStatus exact_line(Ts&... vs);
  ReadStatus column_line(Mat3& m, int j);
  TextReader file_;
  std::string line_;
};

}  // namespace zirp
