// The spot list SPOT.ZIRP: written by the spot join, rewritten with the
// Miller indices of the spots by the indexing join, read by the POWDER
// step, by the driver's count of its image blocks before ZODUVA and by the
// ZODUVA jobs. Text lines:
//
//   line 1             the image directory or name template, trailing
//                      blanks removed
//   per image          its name line, then its counts NBKG, NSTRONG, NSPOT
//                      (3I10; indexed 3I8), then NSPOT spot lines: segment,
//                      x, y (pixels), summed strength (I5,2F9.1,F9.0;
//                      indexed I3,2F9.1,F9.0,3I7 followed by h, k, l)
//
// Readers take the counts and spot lines in free format, so the numbers
// follow the rule of readable_fields.hpp, and they take only the first four
// values of a spot line: the indexed file reads like the unindexed one.
// The name line is the writer's: the spot join writes the name without
// trailing blanks, the indexing join all NAMLEN characters.
#pragma once

#include <cstdint>
#include <string>

#include "lib/free_read.hpp"
#include "lib/readable_fields.hpp"
#include "lib/text_file.hpp"

namespace zirp {

inline constexpr const char* kSpotFileName = "SPOT.ZIRP";

// The counts line of an image.
struct SpotCounts {
  int32_t NBKG = 0;
  int32_t NSTRONG = 0;
  int32_t NSPOT = 0;
};

// The values of a spot line that readers use.
struct SpotLine {
  int32_t segment = 0;  // 1-based
  float x = 0.0f;       // pixels
  float y = 0.0f;
  float strength = 0.0f;  // summed strength of the spot's pixels
};

class SpotFileLayout {
 public:
  explicit SpotFileLayout(bool indexed);

  // The counts line into `line` (replacing what it held).
  void counts(std::string& line, int32_t NBKG, int32_t NSTRONG, int32_t NSPOT) const;
  // A spot line without indices.
  void spot(std::string& line, int32_t segment, float x, float y, float strength) const;
  // A spot line with indices (indexed layout).
  void spot(std::string& line, int32_t segment, float x, float y, float strength, int32_t h,
            int32_t k, int32_t l) const;

 private:
  NumberField count_;
  NumberField segment_;
  NumberField position_;
  NumberField strength_;
  NumberField index_;
};

// Reads SPOT.ZIRP piece by piece; what a short or unreadable file means is
// the caller's to say.
class SpotFileReader {
 public:
  // Opens an existing file on handle `unit` (0: the lowest free one).
  bool open(const std::string& path, int unit);

  // The next line as text: line 1, or an image's name line.
  TextReader::Status line(std::string& text) { return file_.getline(text); }
  // The counts of an image in free format (values not read stay as they
  // were).
  ReadStatus counts(SpotCounts& c);
  // Passes over n lines; false when one is missing or cannot be read.
  bool skip_lines(int64_t n);
  // The first four values of the next spot, in free format from its line
  // on (a spot whose values run on to later lines takes them from there);
  // false when they cannot be read or the file ends first.
  bool spot(SpotLine& s);

 private:
  TextReader file_;
  std::string line_;
};

}  // namespace zirp
