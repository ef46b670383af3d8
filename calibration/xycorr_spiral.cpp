// Spiral read-out offsets (spircor). Node (k, j) lies at
// x = (4k - 2 MX) QX, y = (4j - 2 MY) QY mm from the centre of the node grid;
// with c, s the cosine and sine of its direction (0 at the centre) the
// corrections are (ROFF c - TOFF s)/QX and (TOFF c + ROFF s)/QY pixels.
#include <cmath>

#include "calibration/xycorr_methods.hpp"
#include "calibration/xycorr_tables.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"

namespace zirp {

bool spiral_tables(int32_t NX, int32_t NY, float QX, float QY, float ROFF, float TOFF,
                   CorrectionTables& t) {
  t = CorrectionTables::zero(NX, NY);
  size_t n = 0;
  for (int32_t j = 0; j <= t.MY; ++j) {
    const float y = static_cast<float>(4 * j - 2 * t.MY) * QY;
    for (int32_t k = 0; k <= t.MX; ++k, ++n) {
      const float x = static_cast<float>(4 * k - 2 * t.MX) * QX;
      const float r = std::sqrt(x * x + y * y);
      float c = 0.0f, s = 0.0f;
      if (r > 0.0f) {
        c = x / r;
        s = y / r;
      }
      if (!table_entry(10.0f * (ROFF * c - TOFF * s) / QX, t.X[n]) ||
          !table_entry(10.0f * (TOFF * c + ROFF * s) / QY, t.Y[n])) {
        return false;
      }
    }
  }
  return true;
}

void spircor(StepReport& report, int spare, const XycorrInput& in, float ROFF, float TOFF) {
  const RunDetector& d = in.detector;
  CorrectionTables t = CorrectionTables::zero(d.NX, d.NY);
  if (std::abs(ROFF) < 0.001f && std::abs(TOFF) < 0.001f) {
    report.line("");
    report.line(kZeroTablesLine);
  } else {
    report.line("");
    report.line(" X/Y-CORRECTION LOOK-UP TABLES FOR SPIRAL READ-OUT SCANNER");
    report.line(fmt::format("(' USING SPIRAL OFFSETS (pixel units) TOFF=',F8.3,' ROFF=',F8.3)",
                            TOFF, ROFF));
    if (!spiral_tables(d.NX, d.NY, d.QX, d.QY, ROFF, TOFF, t))
      fatal_error(kIllegalDetectorParameters);
  }
  write_correction_tables(spare, t);
}

}  // namespace zirp
