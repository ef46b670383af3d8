// The report of a calibration step: each line goes to the step's listing
// and to standard output, or to the listing alone.
#pragma once

#include <string_view>

#include "lib/text_file.hpp"

namespace zirp {

class StepReport {
 public:
  explicit StepReport(TextWriter& listing) : lp_(listing) {}

  // To the listing and to standard output.
  void line(std::string_view text) {
    lp_.line(text);
    out_line(text);
  }
  // To the listing only.
  void listing_line(std::string_view text) { lp_.line(text); }

  TextWriter& listing() { return lp_; }

 private:
  TextWriter& lp_;
};

}  // namespace zirp
