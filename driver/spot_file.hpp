// The spot list SPOT.ZIRP, as the spot join writes it and as the indexing
// join rewrites it with the Miller indices of the spots:
//
//   line 1             the image directory or name template, trailing
//                      blanks removed
//   per image          its name line, then its counts NBKG, NSTRONG, NSPOT
//                      (3I10; indexed 3I8), then NSPOT spot lines: segment,
//                      x, y (pixels), summed strength (I5,2F9.1,F9.0;
//                      indexed I3,2F9.1,F9.0,3I7 followed by h, k, l)
//
// Later steps read the counts and spot lines in free format, so their
// numbers follow the rule of readable_fields.hpp. The name line is the
// caller's: the spot join writes the name without trailing blanks, the
// indexing join all NAMLEN characters.
#pragma once

#include <cstdint>
#include <string>

#include "driver/readable_fields.hpp"

namespace zirp {

inline constexpr const char* kSpotFileName = "SPOT.ZIRP";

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

}  // namespace zirp
