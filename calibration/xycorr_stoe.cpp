// Eight-parameter distortion model (stoecor). With D the magnitude of the
// detector distance, Dt = D + DEL_D and g = 1 + DEL_D/D, a node at (x, y)
// mm from the detector centre is rotated by EPS_Z, turned by DEL_H/r and
// stretched by 1 + DEL_R/r about the centre, shifted by -(DEL_X, DEL_Y)
// (giving a, b), and projected through the tilts:
// u = a cos(EPS_Y)/(a sin(EPS_Y)/Dt + g), v = b cos(EPS_X)/(g - b sin(EPS_X)/Dt).
// The corrections are u - x and v - y. Angles in degrees.
#include <cmath>
#include <string>

#include "calibration/xycorr_methods.hpp"
#include "calibration/xycorr_tables.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"

namespace zirp {
namespace {

constexpr float kDegreesPerRadian = 57.29578f;

struct StoeModel {
  float DEL_R, DEL_H, DEL_X, DEL_Y;
  float g, sx, cx, sy, cy, sz, cz;

  // Corrected position (u, v) of (x, y); the centre itself stays.
  void apply(float x, float y, float& u, float& v) const {
    const float r = std::sqrt(x * x + y * y);
    if (!(r > 0.0f)) {
      u = x;
      v = y;
      return;
    }
    const float xr = cz * x - sz * y;
    const float yr = cz * y + sz * x;
    const float phi = DEL_H / r;
    const float f = 1.0f + DEL_R / r;
    const float cp = std::cos(phi), sp = std::sin(phi);
    const float a = f * (xr * cp - yr * sp) - DEL_X;
    const float b = f * (xr * sp + yr * cp) - DEL_Y;
    const float du = a * sy + g;
    const float dv = g - b * sx;
    u = std::abs(du) > 1e-6f ? a * cy / du : 0.0f;
    v = std::abs(dv) > 1e-6f ? b * cx / dv : 0.0f;
  }
};

bool all_zero(const std::array<float, 8>& P) {
  for (float p : P)
    if (std::abs(p) > 1e-6f) return false;
  return true;
}

}  // namespace

bool stoe_tables(int32_t NX, int32_t NY, float DETECTOR_DISTANCE, float QX, float QY,
                 const std::array<float, 8>& P, CorrectionTables& t) {
  t = CorrectionTables::zero(NX, NY);
  for (float p : P)
    if (!std::isfinite(p)) return false;
  const float D = std::abs(DETECTOR_DISTANCE);
  const float Dt = D + P[4];
  if (!(D != 0.0f && Dt != 0.0f)) return false;
  const float ex = P[5] / kDegreesPerRadian, ey = P[6] / kDegreesPerRadian,
              ez = P[7] / kDegreesPerRadian;
  const StoeModel m{P[0],
                    P[1],
                    P[2],
                    P[3],
                    1.0f + P[4] / D,
                    std::sin(ex) / Dt,
                    std::cos(ex),
                    std::sin(ey) / Dt,
                    std::cos(ey),
                    std::sin(ez),
                    std::cos(ez)};
  const float xc = static_cast<float>(NX + 1) * 0.5f;
  const float yc = static_cast<float>(NY + 1) * 0.5f;
  size_t n = 0;
  for (int32_t j = 0; j <= t.MY; ++j) {
    const float y = (static_cast<float>(4 * j + 2) - yc) * QY;
    for (int32_t k = 0; k <= t.MX; ++k, ++n) {
      const float x = (static_cast<float>(4 * k + 2) - xc) * QX;
      float u, v;
      m.apply(x, y, u, v);
      if (!table_entry(10.0f * (u - x) / QX, t.X[n]) ||
          !table_entry(10.0f * (v - y) / QY, t.Y[n])) {
        return false;
      }
    }
  }
  return true;
}

void stoecor(StepReport& report, int spare, const XycorrInput& in) {
  const std::array<float, 8>& P = in.STOE_CALIBRATION_PARAMETERS;
  const RunDetector& d = in.detector;
  CorrectionTables t = CorrectionTables::zero(d.NX, d.NY);
  report.listing_line("");
  if (all_zero(P)) {
    report.listing_line(kZeroTablesLine);
  } else {
    report.listing_line(fmt::format("(' DETECTOR_DISTANCE=',F10.3)", d.DETECTOR_DISTANCE));
    report.listing_line(" STOE_CALIBRATION_PARAMETERS=");
    report.listing_line(
        "  DEL_R     DEL_H     DEL_X     DEL_Y     DEL_D     EPS_X     EPS_Y     EPS_Z");
    report.listing_line(" " + std::string(76, '-'));
    report.listing_line(fmt::format("(F7.3,7F10.3)", P));
    if (!stoe_tables(d.NX, d.NY, d.DETECTOR_DISTANCE, d.QX, d.QY, P, t))
      fatal_error(report.listing(), kIllegalDetectorParameters);
  }
  write_correction_tables(spare, t);
}

}  // namespace zirp
