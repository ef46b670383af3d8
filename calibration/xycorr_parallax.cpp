// Geometric correction images and sensor parallax (paracor).
//
// Per segment, det2lab gives the foot (x0, y0) of the perpendicular from the
// crystal on the segment plane (pixels) and the signed distance d (mm). A
// pixel (x, y) with geometric corrections (gx, gy) lies at
// (u, v) = ((x + gx - x0) QX, (y + gy - y0) QY) mm in the plane. The photon
// recorded there was absorbed at depth t below the surface, on the ray from
// the crystal to (u, v, d + t); its path in the sensor is
// p = min(SENSOR_THICKNESS r/|d + t|, 1/SILICON) with r the ray's length to
// that point, and t = (d + t) p/r is found by at most three fixed-point
// passes from t = 0. The parallax -(u, v) p/r, in pixels, points towards the
// foot. Entries are rnd(10 (g + parallax)).
//
// Each node keeps the value of its last pixel in the order of the segments
// and, within a segment, of rows then columns, so only that pixel of each
// node is computed.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "calibration/xycorr_methods.hpp"
#include "calibration/xycorr_tables.hpp"
#include "image/expand_image.hpp"
#include "image/getfrm.hpp"
#include "worker/run_detector.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/text_fields.hpp"

namespace zirp {
namespace {

// One image of exactly NX x NY pixels into `pixels`.
bool read_geometric_image(int spare, std::string_view text, int32_t NX, int32_t NY,
                          std::span<int32_t> pixels) {
  std::string name, format, actual;
  image_name_and_format(text, name, format);
  if (expandimage(0, name, kXycorrScratch, actual) != 0) return false;
  ImageHeader header;
  return getfrm(0, spare, actual, pixels, format, header) == kImageOk && header.nx == NX &&
         header.ny == NY;
}

// The x and then the y image, or the run ends.
std::vector<int32_t> read_geometric_images(StepReport& report, int spare, const XycorrInput& in) {
  const RunDetector& d = in.detector;
  const size_t npix = static_cast<size_t>(d.NX) * static_cast<size_t>(d.NY);
  std::vector<int32_t> geo(2 * npix);
  const std::span<int32_t> all(geo);
  const bool ok = read_geometric_image(spare, in.X_GEO_CORR, d.NX, d.NY, all.first(npix)) &&
                  read_geometric_image(spare, in.Y_GEO_CORR, d.NX, d.NY, all.last(npix));
  remove_scratch_file(kXycorrScratch);
  if (!ok) {
    report.line("");
    report.line(" !!! ERROR !!! CANNOT READ IMAGE FILE");
    report.line("               DOES FILE EXIST AND HAS READ ACCESS ?");
    report.line("");
    fatal_error("CANNOT CALCULATE X/Y-CORRECTIONS");
  }
  return geo;
}

bool blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

struct Parallax {
  float thickness;   // mm; no parallax unless both are positive
  float absorption;  // 1/SILICON, mm
  bool on;

  // The in-plane shift (mm, towards the foot) of the point (u, v) mm from
  // the foot of a plane at signed distance d: -u p/r and -v p/r.
  void shift(float u, float v, float d, float& su, float& sv) const {
    su = sv = 0.0f;
    if (!on) return;
    float t = 0.0f, r = 0.0f, p = 0.0f;
    for (int pass = 0; pass < 3; ++pass) {
      const float w = d + t;
      r = std::sqrt(u * u + v * v + w * w);
      p = std::min(thickness * r / std::abs(w), absorption);
      const float next = w * p / r;
      if (std::abs(t - next) < 0.0001f) break;
      t = next;
    }
    su = -(u / r) * p;
    sv = -(v / r) * p;
  }
};

}  // namespace

ParallaxStatus parallax_tables(const XycorrInput& in, std::span<const int32_t> geo,
                               CorrectionTables& t) {
  const RunDetector& det = in.detector;
  t = CorrectionTables::zero(det.NX, det.NY);
  std::vector<SegmentLab> lab;
  det2lab(det, lab);
  const size_t nseg = std::min(lab.size(), det.SEGMENT.size());

  const size_t npix = static_cast<size_t>(det.NX) * static_cast<size_t>(det.NY);
  const bool images = geo.size() >= 2 * npix && npix > 0;
  const Parallax parallax{in.SENSOR_THICKNESS, 1.0f / in.SILICON,
                          in.SENSOR_THICKNESS > 0.0f && in.SILICON > 0.0f};

  for (size_t s = 0; s < nseg; ++s) {
    const float x0 = lab[s].orgxl, y0 = lab[s].orgyl, d = lab[s].fl;
    if (d == 0.0f) return ParallaxStatus::ZeroSegmentDistance;
    const int32_t fx = std::max(det.SEGMENT[s][0], 1), lx = std::min(det.SEGMENT[s][1], det.NX);
    const int32_t fy = std::max(det.SEGMENT[s][2], 1), ly = std::min(det.SEGMENT[s][3], det.NY);
    if (fx > lx || fy > ly) continue;
    const int32_t k0 = (fx - 2) / 4, k1 = (lx - 2) / 4;
    for (int32_t j = (fy - 2) / 4; j <= (ly - 2) / 4; ++j) {
      const int32_t y = std::min(4 * j + 5, ly);  // the node's last row in the segment
      for (int32_t k = k0; k <= k1; ++k) {
        const int32_t x = std::min(4 * k + 5, lx);
        float gx = 0.0f, gy = 0.0f;
        if (images) {
          const size_t i =
              static_cast<size_t>(y - 1) * static_cast<size_t>(det.NX) + static_cast<size_t>(x - 1);
          gx = static_cast<float>(geo[i]) / 100.0f;
          gy = static_cast<float>(geo[npix + i]) / 100.0f;
        }
        const float u = (static_cast<float>(x) + gx - x0) * det.QX;
        const float v = (static_cast<float>(y) + gy - y0) * det.QY;
        float su, sv;
        parallax.shift(u, v, d, su, sv);
        const size_t n =
            static_cast<size_t>(j) * static_cast<size_t>(t.MX + 1) + static_cast<size_t>(k);
        if (!table_entry(10.0f * (gx + su / det.QX), t.X[n]) ||
            !table_entry(10.0f * (gy + sv / det.QY), t.Y[n])) {
          return ParallaxStatus::EntryOutOfRange;
        }
      }
    }
  }
  return ParallaxStatus::Ok;
}

void paracor(StepReport& report, int spare, const XycorrInput& in) {
  const RunDetector& d = in.detector;
  std::vector<int32_t> geo;
  if (blank(in.X_GEO_CORR) && blank(in.Y_GEO_CORR)) {
    report.line(" No geometrical corrections necessary");
    report.line("");
  } else {
    report.line(" Geometrical corrections independent of detector position from files");
    report.line(" X-GEO_CORR= " + std::string(trim_right(in.X_GEO_CORR)));
    report.line(" Y-GEO_CORR= " + std::string(trim_right(in.Y_GEO_CORR)));
    report.line("");
    geo = read_geometric_images(report, spare, in);
  }
  report.line("");
  report.line(" Corrections for parallax effects are added to the geometrical distortions.");
  report.line(" The parallax effects depend on the following parameters.");
  report.line(fmt::format("(' NX=',I6,'  NY=',I6,'    QX=',F10.6,'  QY=',F10.6)", d.NX, d.NY,
                          d.QX, d.QY));
  report.line(fmt::format("(' ORGX=',F10.2,'  ORGY=',F10.2)", d.ORGX, d.ORGY));
  report.line(fmt::format("(' DETECTOR_DISTANCE=',F10.3)", d.DETECTOR_DISTANCE));
  report.line(fmt::format("(' SILICON=',F10.6)", in.SILICON));
  report.line(fmt::format("(' SENSOR_THICKNESS=',F10.6)", in.SENSOR_THICKNESS));
  report.line(fmt::format("(' NUMBER OF DETECTOR SEGMENTS ',I5)", d.NSEG));
  if (!(d.QX > 0.0f && d.QY > 0.0f)) fatal_error(kIllegalDetectorParameters);

  CorrectionTables t;
  switch (parallax_tables(in, geo, t)) {
    case ParallaxStatus::Ok:
      break;
    case ParallaxStatus::ZeroSegmentDistance:
      fatal_error("ILLEGAL SEGMENT DISTANCE.");
    case ParallaxStatus::EntryOutOfRange:
      fatal_error(kIllegalDetectorParameters);
  }
  write_correction_tables(spare, t);
}

}  // namespace zirp
