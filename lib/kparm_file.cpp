// Lines of KPARM.ZIRP (see kparm_file.hpp).
#include "lib/kparm_file.hpp"

#include <algorithm>

#include "lib/edit_format.hpp"
#include "lib/text_fields.hpp"

namespace zirp {
namespace {

// Writes the geometry file as fixed-format text and reads it back line by line. The reader keeps
// no record of where it stands, so its caller must ask in the order written: directory, sizes,
// crystal, one segment per NSEG, then the images. Segment and image numbers pass through
// exact_line, which holds each line to an exact number of words, so the formats here and the
// argument lists there must change together.
void line(std::string& out, std::string_view text) {
  out.append(text);
  out.push_back('\n');
}

// The number of words of `text`, separated as the free-format reader
// separates values (blanks, tabs, a carriage return).
size_t word_count(std::string_view text) {
  size_t n = 0;
  bool in_word = false;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\t' || c == '\r';
    // A word counts at its first character, so "1.0 2.0" with a trailing carriage return still
    // gives 2.
    if (!blank && !in_word) ++n;
    in_word = !blank;
  }
  return n;
}

}  // namespace

KparmSegment kparm_segment(const std::array<int32_t, 4>& range, const DetectorSegment& s) {
  return {range, s.orgxs, s.orgys, s.fs, column(s.eds, 0), column(s.eds, 1)};
}

int32_t segment_geometry(const KparmSegment& k, DetectorSegment& s) {
  s.orgxs = k.ORGXS;
  s.orgys = k.ORGYS;
  s.fs = k.FS;
  // The file holds only the first two columns of eds, so the full frame is rebuilt from them. The
  // origin values are already set whatever code comes back.
  return detector_frame(k.x_axis, k.y_axis, s.eds);
}

void kparm_header(std::string& out, const KparmHeader& h, std::span<const KparmSegment> segments) {
  line(out, trim_right(h.directory));
  line(out, fmt::format("(4I10,2F12.6)", h.NIMG, h.NSEG, h.NX, h.NY, h.QX, h.QY));
  line(out, fmt::format("(I6)", h.SPACE_GROUP_NUMBER));
  line(out, fmt::format("(F10.4,3F10.6)", h.OSCILLATION_RANGE, h.ROTATION_AXIS));
  // exact_line needs a blank between neighbouring numbers: an axis component such as -0.12345
  // takes 8 of the 9 places and leaves one.
  const fmt::Format segment("(4I6,3F8.2,6F9.5)");
  for (const KparmSegment& s : segments) {
    line(out, segment(s.range, s.ORGXS, s.ORGYS, s.FS, s.x_axis, s.y_axis));
  }
}

void kparm_image(std::string& out, const KparmImage& image) {
  static const fmt::Format beam("(4F15.6)");
  static const fmt::Format vector("(3E14.6)");
  static const fmt::Format triple("(3F15.6)");
  const ImageGeometry& g = image.geometry;
  line(out, image.name);
  line(out, beam(g.wavelength, g.beam));
  for (int j = 0; j < 3; ++j) line(out, vector(column(g.basis, j)));
  line(out, triple(g.ORGX, g.ORGY, g.F));
  for (int j = 0; j < 3; ++j) line(out, triple(column(g.ED, j)));
}

bool KparmReader::open(const std::string& path, int unit) { return file_.open(path, unit); }

ReadStatus KparmReader::line(std::string& text) {
  switch (file_.getline(text)) {
    case TextReader::Status::Ok:
      return ReadStatus::Ok;
    case TextReader::Status::End:
      return ReadStatus::End;
    case TextReader::Status::Error:
      break;
  }
  return ReadStatus::Error;
}

// The values of the next line, which must hold exactly them: one word
// each (no separating comma, repeat count or slash), none left over.
template <class... Ts>
ReadStatus KparmReader::exact_line(Ts&... vs) {
  if (const ReadStatus st = line(line_); st != ReadStatus::Ok) return st;
  // The word count alone is not enough, because a comma can join two values in one word and a
  // slash can end a list early.
  if (word_count(line_) != sizeof...(Ts) || line_.find_first_of(",/") != std::string::npos) {
    return ReadStatus::Error;
  }
  // Any failure to read the values becomes Error, so End from here means only that no line was
  // left.
  return read_list(std::string_view(line_), vs...) == ReadStatus::Ok ? ReadStatus::Ok
                                                                     : ReadStatus::Error;
}

// Three reals of the next line into column j of m.
ReadStatus KparmReader::column_line(Mat3& m, int j) {
  // Matrices are stored column by column: j = 1 fills elements 3, 4 and 5.
  return exact_line(m[3 * j], m[3 * j + 1], m[3 * j + 2]);
}

ReadStatus KparmReader::directory(std::string& text) { return line(text); }

ReadStatus KparmReader::sizes(KparmHeader& h) {
  // These values and those of crystal bypass exact_line, so its word count and its ban on commas
  // do not apply.
  return read_list(file_, h.NIMG, h.NSEG, h.NX, h.NY, h.QX, h.QY);
}

ReadStatus KparmReader::crystal(KparmHeader& h) {
  const ReadStatus st = read_list(file_, h.SPACE_GROUP_NUMBER);
  if (st != ReadStatus::Ok) return st;
  return read_list(file_, h.OSCILLATION_RANGE, h.ROTATION_AXIS[0], h.ROTATION_AXIS[1],
                   h.ROTATION_AXIS[2]);
}

ReadStatus KparmReader::segment(KparmSegment& s) {
  return exact_line(s.range[0], s.range[1], s.range[2], s.range[3], s.ORGXS, s.ORGYS, s.FS,
                    s.x_axis[0], s.x_axis[1], s.x_axis[2], s.y_axis[0], s.y_axis[1], s.y_axis[2]);
}

ReadStatus KparmReader::skip_images(int64_t n) {
  // An image takes 9 lines: name, wavelength with beam, 3 for the basis, origin with distance, and
  // 3 for ED. A change to kparm_image must be matched here.
  for (int64_t i = 0; i < 9 * n; ++i) {
    if (const ReadStatus st = line(line_); st != ReadStatus::Ok) return st;
  }
  return ReadStatus::Ok;
}

ReadStatus KparmReader::image(KparmImage& m, size_t NAMLEN) {
  if (const ReadStatus st = line(line_); st != ReadStatus::Ok) return st;
  m.name = line_.substr(0, std::min(line_.size(), NAMLEN));
  // The name always ends up NAMLEN characters long, cut or blank-padded.
  m.name.resize(NAMLEN, ' ');
  ImageGeometry& g = m.geometry;
  ReadStatus st = exact_line(g.wavelength, g.beam[0], g.beam[1], g.beam[2]);
  // The first status other than Ok stops the remaining reads, so m may then be partly filled.
  for (int j = 0; j < 3 && st == ReadStatus::Ok; ++j) st = column_line(g.basis, j);
  if (st == ReadStatus::Ok) st = exact_line(g.ORGX, g.ORGY, g.F);
  for (int j = 0; j < 3 && st == ReadStatus::Ok; ++j) st = column_line(g.ED, j);
  return st;
}

ReadStatus KparmReader::rest_blank() {
  for (;;) {
    switch (line(line_)) {
      case ReadStatus::Ok:
        if (word_count(line_) != 0) return ReadStatus::Error;
        break;
      // The end of the file is the success case here; blank lines before it are passed over.
      case ReadStatus::End:
        return ReadStatus::Ok;
      case ReadStatus::Error:
        return ReadStatus::Error;
    }
  }
}

}  // namespace zirp
