// Lines of the spot list SPOT.ZIRP (see spot_file.hpp).
#include "driver/spot_file.hpp"

namespace zirp {

// Only the counts and the segment depend on indexed: counts narrow from 10 to 8 columns, the
// segment from 5 to 3.
SpotFileLayout::SpotFileLayout(bool indexed)
    : count_(indexed ? "(I8)" : "(I10)", "(I0)"),
      segment_(indexed ? "(I3)" : "(I5)", "(I0)"),
      position_("(F9.1)", "(F0.1)"),
      strength_("(F9.0)", "(F0.0)"),
      index_("(I7)", "(I0)") {}

void SpotFileLayout::counts(std::string& line, int32_t NBKG, int32_t NSTRONG, int32_t NSPOT) const {
  // Clearing first lets a caller reuse one string for all its lines, as join_colspot does.
  line.clear();
  count_.put(line, NBKG, true);
  count_.put(line, NSTRONG);
  count_.put(line, NSPOT);
}

void SpotFileLayout::spot(std::string& line, int32_t segment, float x, float y,
                          float strength) const {
  line.clear();
  segment_.put(line, segment, true);
  position_.put(line, x);
  position_.put(line, y);
  strength_.put(line, strength);
}

void SpotFileLayout::spot(std::string& line, int32_t segment, float x, float y, float strength,
                          int32_t h, int32_t k, int32_t l) const {
  // This call clears the line and writes the first four fields, so it must come before the indices
  // are appended.
  spot(line, segment, x, y, strength);
  index_.put(line, h);
  index_.put(line, k);
  index_.put(line, l);
}

}  // namespace zirp
