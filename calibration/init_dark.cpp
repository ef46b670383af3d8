// Dark-current table (see init_dark.hpp).
#include "calibration/init_dark.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "calibration/init_images.hpp"
#include "calibration/step_report.hpp"
#include "calibration/xycorr_tables.hpp"
#include "image/expand_image.hpp"
#include "image/getfrm.hpp"
#include "image/image_types.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"

namespace zirp {

int32_t nearest_int(float v) {
  // Beyond 32 bits (or not a number) the nearest end of the range.
  constexpr float kTwoTo31 = 2147483648.0f;
  // The negated test also catches NaN, which fails every comparison and so returns 0. Exactly
  // -2^31 takes this exit too and gives INT32_MIN, its own value.
  if (!(v > -kTwoTo31)) return v < 0.0f ? INT32_MIN : 0;
  // INT32_MAX has no exact float, so the bound is 2^31 itself; the largest float below it,
  // 2147483520, still fits the cast.
  if (v >= kTwoTo31) return INT32_MAX;
  return static_cast<int32_t>(std::lround(v));
}

void blank(StepReport& report, int unit, int32_t NX, int32_t NY, int reader_flag, float OFFSET,
           std::string_view DARK_CURRENT_IMAGE, std::span<int32_t> dark) {
  report.line("");
  report.line("");
  report.line(" DETERMINATION OF THE DARK CURRENT LOOK-UP TABLE \"BLANK.cbf\"");
  report.line(" " + std::string(59, '-'));
  report.line("");

  std::string name, format;
  image_name_and_format(DARK_CURRENT_IMAGE, name, format);
  if (!name.empty()) {
    std::string actual;
    // Both stay false when expandimage fails, so that case ends in the same message as a failed
    // read.
    bool read = false, size = false;
    if (expandimage(0, name, kInitScratch, actual) == 0) {
      ImageHeader header;
      read = getfrm(reader_flag, unit, actual, dark, format, header) == kImageOk;
      size = header.nx == NX && header.ny == NY;
    }
    // Runs before the checks below, because fatal_error ends the run and would leave the scratch
    // file behind.
    remove_scratch_file(kInitScratch);
    report.line(" FILE NAME OF MEASURED NON-XRAY BACKGROUND IMAGE " + name);
    report.line(" FILE TYPE OF NON-XRAY BACKGROUND IMAGE " + format);
    report.line("");
    const std::string kept = "; \"BLANK.cbf\", \"GAIN.cbf\" AND \"BKGINIT.cbf\" NOT CHANGED";
    // Tested before the size: without a header, size is false too, and the message would wrongly
    // blame the dimensions.
    if (!read) fatal_error(report.listing(), "CANNOT READ DARK_CURRENT_IMAGE= " + name + kept);
    if (!size) {
      fatal_error(report.listing(), "DARK_CURRENT_IMAGE= " + name + " IS NOT A " +
                                        std::to_string(NX) + " BY " + std::to_string(NY) +
                                        " IMAGE" + kept);
    }
  } else {
    // An OFFSET of 10.5 stores and lists 11; NaN gives 0.
    const int32_t c = nearest_int(OFFSET);
    std::fill(dark.begin(), dark.end(), c);
    report.line(fmt::format("(' DARK CURRENT LOOK-UP TABLE IS SET CONSTANT TO ',I8)", c));
  }
}

}  // namespace zirp
