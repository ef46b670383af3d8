// The calibration tables of an INTEGRATE run (see integration_run.hpp).
// BKGINIT.cbf is decoded into the array that then receives BLANK.cbf: only
// its untrusted pixels are kept, as spans, so the job holds one table of
// NX x NY values instead of two.
#include <algorithm>

#include "image/calibration_tables.hpp"
#include "image/table_image.hpp"
#include "integration/integration_run.hpp"

namespace zirp {

std::string read_run_tables(int unit, const std::string& scratch, IntegrationRun& run) {
  if (read_correction_tables(unit, scratch, run.NX, run.NY, run.xy) != kTablesRead) {
    return "X,Y-CORRECTIONS.cbf";
  }
  const size_t npix =
      static_cast<size_t>(std::max(run.NX, 0)) * static_cast<size_t>(std::max(run.NY, 0));
  run.blank.resize(npix);
  const bool bkginit =
      read_table_image(unit, scratch, kBackgroundTableFile, run.NX, run.NY, run.blank);
  if (bkginit) run.untrusted = UntrustedPixels::of_table(run.blank, run.NX, run.NY);
  if (!read_table_image(unit, scratch, kDarkTableFile, run.NX, run.NY, run.blank)) {
    return std::string(kDarkTableFile);
  }
  if (!bkginit) return std::string(kBackgroundTableFile);
  return "";
}

}  // namespace zirp
