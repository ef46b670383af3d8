// The pixel-to-laboratory coordinate tool (see point_map.hpp). Steps: the
// listing created, the keyword file read line by line (detector keywords,
// then every SEGMENT= of the line, then the segment keywords), frames made
// orthonormal, listing header, origin check, det2lab, dialogue.
#include "tools/point_map.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "lib/detector_geometry.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/free_read.hpp"
#include "lib/keyword_line.hpp"
#include "lib/text_file.hpp"

namespace zirp {
namespace {

// Turns pixel positions on detector segments into laboratory vectors. Each keyword line is parsed
// into one shared PointMapInput, whose lists segments and SEGMENT grow in step, so index i means
// the same segment in both. The parsing helpers report trouble as a PointMapError, and the callers
// that read files or run the dialogue hand it to stop_pointmap, which ends the process.
// make_frames must run after the last keyword line and before the header and det2lab, because it
// completes the axes and may add the default segment. After that the dialogue needs only the
// matrices from det2lab.
constexpr size_t kLineCharacters = 131;
constexpr std::string_view kListing = "POINTMAP.LP";

// Reads n values in free format from `value` into `field`; a null value or
// a slash keeps a value as it was. False when one is missing or unreadable.
template <class T>
bool read_values(std::string_view value, T* field, int n) {
  // Works on a copy seeded with the current values: a skipped value keeps its old content, and a
  // failed read leaves the field untouched. The copy holds four elements, so n may be at most 4,
  // which SEGMENT= uses in full.
  std::array<T, 4> v{};
  std::copy(field, field + n, v.begin());
  ListReader r(value);
  for (int i = 0; i < n; ++i)
    if (r.get(v[static_cast<size_t>(i)]) != ReadStatus::Ok) return false;
  std::copy(v.begin(), v.begin() + n, field);
  return true;
}

// Reads the values of keyword `name` when the line holds it (first
// occurrence); false when they cannot be read.
template <class T>
bool take(const KeywordLine& line, std::string_view name, T* field, int n) {
  // 0 means the keyword is absent, which counts as success so that the chain of && in
  // take_detector_keywords goes on; otherwise it is the column where the value begins.
  const int at = line.find_keyword(name);
  return at == 0 || read_values(line.columns(at), field, n);
}

PointMapError take_detector_keywords(const KeywordLine& line, PointMapInput& in) {
  // The chain stops at the first unreadable value, and keywords taken before it stay stored. ED is
  // filled column by column: elements 0 to 2 are the X-axis and 3 to 5 the Y-axis; the third
  // column is left for make_frames.
  const bool ok = take(line, "ROTATION_AXIS=", in.ACHSE.data(), 3) &&
                  take(line, "OSCILLATION_RANGE=", &in.OSCILLATION_RANGE, 1) &&
                  take(line, "X-RAY_WAVELENGTH=", &in.WAVELENGTH, 1) &&
                  take(line, "INCIDENT_BEAM_DIRECTION=", in.S0.data(), 3) &&
                  take(line, "FRACTION_OF_POLARIZATION=", &in.FRACTION_OF_POLARIZATION, 1) &&
                  take(line, "POLARIZATION_PLANE_NORMAL=", in.POLPLA.data(), 3) &&
                  take(line, "NX=", &in.NX, 1) && take(line, "NY=", &in.NY, 1) &&
                  take(line, "QX=", &in.QX, 1) && take(line, "QY=", &in.QY, 1) &&
                  take(line, "DIRECTION_OF_DETECTOR_X-AXIS=", &in.detector.ED[0], 3) &&
                  take(line, "DIRECTION_OF_DETECTOR_Y-AXIS=", &in.detector.ED[3], 3) &&
                  take(line, "ORGX=", &in.detector.ORGX, 1) && take(line, "ORGY=", &in.detector.ORGY, 1) &&
                  take(line, "DETECTOR_DISTANCE=", &in.detector.F, 1);
  return ok ? PointMapError::None : PointMapError::IllegalValue;
}

// Every SEGMENT= of the line whose value begins before the line's end
// starts a new segment.
PointMapError take_segments(const KeywordLine& line, PointMapInput& in) {
  for (int from = 1;;) {
    const int at = line.find_keyword("SEGMENT=", from);
    if (at == 0 || at >= line.h()) return PointMapError::None;
    // Continuing from the value's column keeps the search from finding the same keyword again, so
    // a line with two SEGMENT= entries adds two segments.
    from = at;
    // Tested before adding: with 9999 segments present one more is taken, with 10000 the next is
    // refused.
    if (in.SEGMENT.size() >= kMaxSegments) return PointMapError::TooManySegments;
    DetectorSegment seg;
    // A default DetectorSegment has identity axes. Zeroing them here keeps a segment named in the
    // file from silently taking those axes when its direction keywords are left out.
    seg.eds = Mat3{};
    in.segments.push_back(seg);
    in.SEGMENT.emplace_back();
    if (!read_values(line.columns(at), in.SEGMENT.back().data(), 4))
      return PointMapError::IllegalValue;
  }
}

// The keywords of the current segment: the n-th occurrence of each must
// belong to the n-th segment.
PointMapError take_segment_keywords(const KeywordLine& line, PointMapInput& in) {
  struct Part {
    std::string_view name;
    int count;
    float* (*field)(DetectorSegment&);
  };
  // The row number is also the index into segment_keywords, so a new row needs that array of five
  // counters to grow with it.
  static constexpr Part kParts[] = {
      {"DIRECTION_OF_SEGMENT_X-AXIS=", 3, [](DetectorSegment& s) { return &s.eds[0]; }},
      {"DIRECTION_OF_SEGMENT_Y-AXIS=", 3, [](DetectorSegment& s) { return &s.eds[3]; }},
      {"SEGMENT_ORGX=", 1, [](DetectorSegment& s) { return &s.orgxs; }},
      {"SEGMENT_ORGY=", 1, [](DetectorSegment& s) { return &s.orgys; }},
      {"SEGMENT_DISTANCE=", 1, [](DetectorSegment& s) { return &s.fs; }},
  };
  for (size_t k = 0; k < std::size(kParts); ++k) {
    const int at = line.find_keyword(kParts[k].name);
    if (at == 0) continue;
    // Example: after two SEGMENT= entries, a first SEGMENT_ORGX= gives 1 != 2 and is refused, so a
    // keyword left out for one segment cannot be given for a later one. A keyword ahead of every
    // SEGMENT= gives 1 != 0, which also keeps back() from being called on an empty list.
    if (++in.segment_keywords[k] != in.segments.size()) return PointMapError::IncorrectDetector;
    if (!read_values(line.columns(at), kParts[k].field(in.segments.back()), kParts[k].count))
      return PointMapError::IllegalValue;
  }
  return PointMapError::None;
}

// Normal := X-axis x Y-axis, then the frame made orthonormal.
bool orthonormal(Mat3& frame) {
  return detector_frame(column(frame, 0), column(frame, 1), frame) == 0;
}

// Reads the whole keyword file into `in`; stops on the first error.
void read_keyword_file(PointMapInput& in) {
  TextReader file;
  // Existence alone decides: a KVO.INP that exists but cannot be opened is an error, and ZIRP.INP
  // is not tried in its place.
  const bool opened =
      std::filesystem::exists("KVO.INP") ? file.open("KVO.INP") : file.open("ZIRP.INP");
  if (!opened) stop_pointmap(PointMapError::CannotRead);
  std::string text;
  for (;;) {
    const TextReader::Status st = file.getline(text);
    if (st == TextReader::Status::End) break;
    if (st == TextReader::Status::Error) stop_pointmap(PointMapError::CannotRead);
    const PointMapError e = take_pointmap_line(text, in);
    // The echo is cut to the same 131 characters that were parsed, so it shows just the text that
    // was judged.
    if (e != PointMapError::None)
      stop_pointmap(e, KeywordLine(std::string_view(text).substr(0, kLineCharacters)).echo());
  }
  file.close();
}

// The next question from standard input, in free format over as many
// lines as it takes. False at the end of the input.
bool read_question(float& x, float& y, int32_t& s) {
  std::string text, line;
  while (std::getline(std::cin, line)) {
    // The space keeps numbers on separate lines apart: "100" followed by "200 1" is read as "100
    // 200 1", not "100200 1".
    if (!text.empty()) text.push_back(' ');
    text.append(line);
    // The whole text is read again after each added line, so every attempt starts from fresh
    // copies of the previous question's values. x, y and s change only once all three are settled;
    // anything further on the last line is dropped with the local text.
    float a = x, b = y;
    int32_t c = s;
    const ReadStatus st = read_list(text, a, b, c);
    if (st == ReadStatus::Error) stop_pointmap(PointMapError::UnreadableAnswer);
    if (st == ReadStatus::Ok) {
      x = a;
      y = b;
      s = c;
      return true;
    }
  }
  return false;
}

}  // namespace

PointMapError take_pointmap_line(std::string_view text, PointMapInput& in) {
  const KeywordLine line(text.substr(0, kLineCharacters));
  if (line.equals() == 0) return PointMapError::None;
  PointMapError e = take_detector_keywords(line, in);
  // Segments are added before their keywords are taken, so one line may hold SEGMENT= together
  // with the SEGMENT_ORGX= that belongs to it.
  if (e == PointMapError::None) e = take_segments(line, in);
  if (e == PointMapError::None) e = take_segment_keywords(line, in);
  return e;
}

PointMapError make_frames(PointMapInput& in) {
  if (!orthonormal(in.detector.ED)) return PointMapError::IncorrectDetector;
  for (DetectorSegment& seg : in.segments)
    if (!orthonormal(seg.eds)) return PointMapError::IncorrectDetector;
  // Comes after the loop and after the whole file, when NX and NY are final. The added segment
  // covers pixels 1 to NX and 1 to NY and is addressed as segment 1 in the dialogue.
  if (in.segments.empty()) {
    in.segments.emplace_back();  // identity axes, origin and distance 0
    in.SEGMENT.push_back({1, in.NX, 1, in.NY});
  }
  return PointMapError::None;
}

void stop_pointmap(PointMapError e, std::string_view echo) {
  auto error = [](std::string_view text) {
    return fmt::list(" !!! ERROR !!! " + std::string(text));
  };
  // The cases need no break, since stop_with_lines ends the process. None is no error to report,
  // so it drops through to the internal error. Only IllegalValue prints the echo.
  switch (e) {
    case PointMapError::None:
      break;
    case PointMapError::CannotRead:
      stop_with_lines({error("CANNOT READ \"KVO.INP\" nor \"ZIRP.INP\"")});
    case PointMapError::IllegalValue:
      stop_with_lines({echo, error("ILLEGAL (OBSOLETE ?) KEYWORD OR PARAMETER VALUE")});
    case PointMapError::TooManySegments:
      stop_with_lines(
          {error("TOO MANY \"SEGMENT\" PARAMETERS"),
           fmt::list("               MAXIMUM NUMBER IS ", static_cast<int32_t>(kMaxSegments))});
    case PointMapError::IncorrectDetector:
      stop_with_lines({error("INCORRECT DETECTOR SPECIFICATION")});
    case PointMapError::OriginXNotGiven:
      stop_with_lines({error("UNDEFINED VALUE OF PARAMETER \"ORGX=\"")});
    case PointMapError::OriginYNotGiven:
      stop_with_lines({error("UNDEFINED VALUE OF PARAMETER \"ORGY=\"")});
    case PointMapError::VanishingDistance:
      stop_with_lines({error("VANISHING CRYSTAL TO SEGMENT DISTANCE ")});
    case PointMapError::CannotCreateListing:
      stop_with_lines({error("CANNOT CREATE \"POINTMAP.LP\"")});
    case PointMapError::UnreadableAnswer:
      stop_with_lines({error("CANNOT READ PIXEL COORDINATES AND SEGMENT NUMBER")});
  }
  internal_error(" UNKNOWN ERROR IN \"POINTMAP\"");
}

// Expects make_frames to have run: the axes listed are the orthonormal ones, not the numbers typed
// in the file, and there is at least one segment.
std::vector<std::string> pointmap_header(const PointMapInput& in) {
  static const fmt::Format size_line("(' NX=',I6,'  NY=',I6,'    QX=',F10.6,'  QY=',F10.6)");
  static const fmt::Format range_line("(' #',I5,'  SEGMENT=',4I5,'  ! x1,x2,y1,y2 (pixel units)')");
  static const fmt::Format origin_line("('    SEGMENT_ORGX=',F10.2,'   SEGMENT_ORGY=',F10.2)");
  static const fmt::Format distance_line("('    SEGMENT_DISTANCE=',F9.2)");
  static const fmt::Format x_axis_line("('    DIRECTION_OF_SEGMENT_X-AXIS=',3F10.6)");
  static const fmt::Format y_axis_line("('    DIRECTION_OF_SEGMENT_Y-AXIS=',3F10.6)");

  std::vector<std::string> lines = {"", " ***** POINTMAP *****          ", "",
                                    " INPUT PARAMETER VALUES", " ----------------------"};
  lines.push_back(size_line(in.NX, in.NY, in.QX, in.QY));
  lines.push_back(fmt::format("(' NUMBER OF DETECTOR SEGMENTS',I4)", in.segments.size()));
  for (size_t i = 0; i < in.segments.size(); ++i) {
    const DetectorSegment& s = in.segments[i];
    lines.push_back(range_line(i + 1, in.SEGMENT[i]));
    lines.push_back(origin_line(s.orgxs, s.orgys));
    lines.push_back(distance_line(s.fs));
    lines.push_back(x_axis_line(column(s.eds, 0)));
    lines.push_back(y_axis_line(column(s.eds, 1)));
  }
  lines.push_back("");
  lines.push_back(fmt::format("(' DIRECTION_OF_DETECTOR_X-AXIS=',3F10.5)", column(in.detector.ED, 0)));
  lines.push_back(fmt::format("(' DIRECTION_OF_DETECTOR_Y-AXIS=',3F10.5)", column(in.detector.ED, 1)));
  lines.push_back(fmt::format("(' ORGX=',F10.2,'  ORGY=',F10.2,'    DETECTOR_DISTANCE=',F10.3)",
                              in.detector.ORGX, in.detector.ORGY, in.detector.F));
  lines.push_back(fmt::format("(' ROTATION_AXIS=',3F10.6,'    OSCILLATION_RANGE=',F10.4)", in.ACHSE,
                              in.OSCILLATION_RANGE));
  lines.push_back(fmt::format("(' INCIDENT_BEAM_DIRECTION=  ',3F10.6,'  X-RAY_WAVELENGTH=',F15.6)",
                              in.S0, in.WAVELENGTH));
  lines.push_back(
      fmt::format("(' POLARIZATION_PLANE_NORMAL=',3F10.6,'  FRACTION_OF_POLARIZATION=',F8.3)",
                  in.POLPLA, in.FRACTION_OF_POLARIZATION));
  return lines;
}

Vec3 lab_vector(const SegmentLab& seg, float x, float y) {
  // Example with columns (0.1, 0, 0), (0, 0.1, 0) and (-100, -100, 200): pixel (1500, 1000) gives
  // (150 - 100, 100 - 100, 200) = (50, 0, 200) mm.
  const Vec3 c1 = column(seg.qedsl, 0), c2 = column(seg.qedsl, 1), c3 = column(seg.qedsl, 2);
  return {x * c1[0] + y * c2[0] + c3[0], x * c1[1] + y * c2[1] + c3[1],
          x * c1[2] + y * c2[2] + c3[2]};
}

std::string answer_line(float x, float y, int32_t s, const Vec3& xl) {
  static const fmt::Format answer("(2F8.2,I6,' Lab coordinates (mm): ',3F10.2)");
  return answer(x, y, s, xl);
}

void pointmap() {
  TextWriter LP;
  if (!LP.open(std::string(kListing))) stop_pointmap(PointMapError::CannotCreateListing);
  PointMapInput in;
  read_keyword_file(in);
  if (const PointMapError e = make_frames(in); e != PointMapError::None) stop_pointmap(e);
  for (const std::string& l : pointmap_header(in)) LP.line(l);

  // Exact comparison works because the field starts as this very constant and changes only when
  // ORGX= is read. When both origins are missing, only ORGX= is reported.
  if (in.detector.ORGX == kOriginNotGiven) stop_pointmap(PointMapError::OriginXNotGiven);
  if (in.detector.ORGY == kOriginNotGiven) stop_pointmap(PointMapError::OriginYNotGiven);
  std::vector<SegmentLab> lab(in.segments.size());
  // Written as a negated "greater than" so that a NaN result stops the program too; a test for <=
  // 0 would let it pass.
  if (!(det2lab(in.QX, in.QY, in.detector, in.segments, lab) > 0.0f))
    stop_pointmap(PointMapError::VanishingDistance);

  // Kept outside the loop because read_question starts from the previous values.
  float x = 0.0f, y = 0.0f;
  int32_t s = 0;
  for (;;) {
    out_line("");
    out_line(" type pixel coordinates and segment number");
    // Brings the prompt out before the program waits for input, also when standard output is a
    // pipe.
    std::fflush(stdout);
    if (!read_question(x, y, s)) break;
    // Segment numbers count from 1, so with one segment 1 uses lab[0], while 0 or 2 ends the
    // dialogue normally. The test for s < 1 must come before the subtraction below, which would
    // wrap around for 0.
    if (s < 1 || static_cast<size_t>(s) > lab.size()) break;
    const std::string answer =
        answer_line(x, y, s, lab_vector(lab[static_cast<size_t>(s) - 1], x, y));
    LP.line("");
    LP.line(answer);
    out_line("");
    out_line(answer);
  }
  LP.close();
}

}  // namespace zirp
