// The trusted-pixel mask I1BKG: one signed byte per pixel, x fastest, -1
// trusted and -3 untrusted. A pixel is untrusted when its node of the
// spatial correction tables is unusable (X entry above 1000) or its
// corrected position (x + rnd(X/10), y + rnd(Y/10)) leaves the detector;
// when it lies in the border (x <= NBX, x >= NX - NBX, y <= NBY or
// y >= NY - NBY); when its normalised radius
// sqrt(((x - NX/2) 2/NX)^2 + ((y - NY/2) 2/NY)^2) lies outside
// TRUSTED_REGION; inside or on an untrusted ellipse (given by its bounding
// box); strictly inside an untrusted rectangle or quadrilateral; or in no
// segment. Positions are the raw pixel positions x, y counted from 1.
//
// The mask is built row by row from runs of pixels (goodpix_runs.hpp), so
// the work grows with the number of rows and shapes, not with their area.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "worker/field_list.hpp"

namespace zirp {

struct GoodpixInput {
  std::array<float, 2> TRUSTED_REGION{};
  int32_t NX = 0;
  int32_t NY = 0;
  int32_t NBX = 0;
  int32_t NBY = 0;
  std::span<const std::array<float, 4>> UNTRUSTED_ELLIPSE;        // x1, x2, y1, y2
  std::span<const std::array<float, 4>> UNTRUSTED_RECTANGLE;      // x1, x2, y1, y2
  std::span<const std::array<float, 8>> UNTRUSTED_QUADRILATERAL;  // 4 corners x, y
  int32_t NSEG = 0;
  std::span<const std::array<int32_t, 4>> SEGMENT;  // first x, last x, first y, last y
};

// The field list of GoodpixInput (worker/field_list.hpp); every member is
// the run's keyword of its name.
template <class Fields>
void fields(Fields& f, GoodpixInput& in) {
  f.field(ZIRP_KEYWORD(in, TRUSTED_REGION));
  f.field(ZIRP_KEYWORD(in, NX));
  f.field(ZIRP_KEYWORD(in, NY));
  f.field(ZIRP_KEYWORD(in, NBX));
  f.field(ZIRP_KEYWORD(in, NBY));
  f.field(ZIRP_KEYWORD(in, UNTRUSTED_ELLIPSE));
  f.field(ZIRP_KEYWORD(in, UNTRUSTED_RECTANGLE));
  f.field(ZIRP_KEYWORD(in, UNTRUSTED_QUADRILATERAL));
  f.field(ZIRP_KEYWORD(in, NSEG));
  f.field(ZIRP_KEYWORD(in, SEGMENT));
}

// goodpix results besides a count of trusted pixels (0 or more).
inline constexpr int64_t kGoodpixNoFileUnit = -1;
inline constexpr int64_t kGoodpixNoTables = -2;  // X- or Y-CORRECTIONS.cbf missing, unreadable
                                                 // or not of the node grid of NX x NY

// Reads X-CORRECTIONS.cbf and Y-CORRECTIONS.cbf from the working directory
// (scratch file INIT.tmp, removed afterwards), fills I1BKG (NX * NY
// entries; also when the tables were not read, with zero corrections) and
// returns the number of trusted pixels, or -1 or -2. Writes no message.
int64_t goodpix(const GoodpixInput& in, std::span<int8_t> I1BKG);

}  // namespace zirp
