// XYCORR step (see xycorr.hpp): the listing, the banner, the choice of the
// correction method by the first word of DETECTOR, and the step's times.
#include "calibration/xycorr.hpp"

#include <array>
#include <string>

#include "calibration/step_report.hpp"
#include "calibration/xycorr_methods.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/file_units.hpp"
#include "lib/runtime.hpp"
#include "lib/text_fields.hpp"
#include "lib/text_file.hpp"

namespace zirp {
namespace {

// Runs one spatial-correction step from start to finish. The detector text is cut to its first
// word, the word is looked up in a fixed table, and the method found writes its report through the
// StepReport opened here, using a second file unit lent to it. Failures end the process through
// fatal_error, so control returns from a method only when it succeeded.
constexpr std::string_view kListing = "XYCORR.LP";

struct MethodRow {
  std::string_view word;
  XycorrMethod method;
};

// Compared in this order with the whole detector word, exact case.
constexpr std::array<MethodRow, 9> kMethods = {{
    {"PILATUS", XycorrMethod::Parallax},
    {"EIGER", XycorrMethod::Parallax},
    {"STOE", XycorrMethod::Stoe},
    {"MAR345", XycorrMethod::Spiral},
    {"MAR", XycorrMethod::Spiral},
    {"MAC", XycorrMethod::Spiral},
    {"SIEMENS", XycorrMethod::BrassPlate},
    {"CCDD2AM", XycorrMethod::BrassPlate},
    {"ESRF", XycorrMethod::BrassPlate},
}};

}  // namespace

std::string detector_word(std::string_view DETECTOR) {
  int j1 = 0, j2 = 0;
  // The bounds j1 and j2 are 1-based and inclusive: for "  EIGER X" they are 3 and 7, giving
  // substr(2, 5). A blank text leaves j2 < j1 and must return before substr sees them.
  getstr(DETECTOR, 1, 80, j1, j2);
  if (j2 < j1) return {};
  return std::string(DETECTOR.substr(j1 - 1, j2 - j1 + 1));
}

XycorrMethod xycorr_method(std::string_view word, std::string_view BRASS_PLATE_IMAGE) {
  for (const MethodRow& row : kMethods)
    if (word == row.word) return row.method;
  // Reached by unlisted words, including an empty one or "eiger" in lower case. An empty or
  // all-blank image name falls through to zero tables.
  if (BRASS_PLATE_IMAGE.find_first_not_of(' ') != std::string_view::npos)
    return XycorrMethod::BrassPlate;
  return XycorrMethod::ZeroTables;
}

void xycorr(const XycorrInput& in) {
  const std::string date = datum();
  const float cpu_start = cpu_seconds();
  const int32_t wall_start = wctime();

  std::array<int32_t, 2> units{};
  freelun(units);
  TextWriter lp;
  const std::string listing(kListing);
  if (units[0] == 0 || units[1] == 0 || !lp.open(listing, units[0]))
    fatal_error("CANNOT OPEN \"XYCORR.LP\"");
  // The listing keeps units[0] open throughout, so the methods do their own file work on this
  // second unit.
  const int spare = units[1];
  StepReport report(lp);

  const std::string word = detector_word(in.DETECTOR);
  report.line("");
  report.line(" ***** XYCORR ***** (VERSION " + std::string(trim_right(in.version)) + ")  " + date);
  report.line("");
  report.line(" DETECTOR=" + word);
  report.line("");

  switch (xycorr_method(word, in.BRASS_PLATE_IMAGE)) {
    case XycorrMethod::Parallax:
      paracor(report, spare, in);
      break;
    case XycorrMethod::Stoe:
      stoecor(report, spare, in);
      break;
    case XycorrMethod::Spiral:
      spircor(report, spare, in, in.ROFF, in.TOFF);
      break;
    case XycorrMethod::BrassPlate:
      brascor(report, spare, in);
      break;
    case XycorrMethod::ZeroTables:
      // Zero offsets override in.ROFF and in.TOFF, so the spiral code yields all-zero tables for
      // an unknown detector.
      spircor(report, spare, in, 0.0f, 0.0f);
      break;
  }

  const float cpu = cpu_seconds() - cpu_start;
  const float elapsed = elapsed_seconds(wall_start, wctime());
  report.line("");
  report.line(fmt::format("(' cpu time used           ',F10.1,' sec')", cpu));
  report.line(fmt::format("(' elapsed wall-clock time ',F10.1,' sec')", elapsed));
  report.line("");
  // Closing comes last because report still writes through lp; a failed close ends the run.
  if (!lp.close()) fatal_error("CANNOT OPEN OR WRITE \"XYCORR.LP\"");
}

}  // namespace zirp
