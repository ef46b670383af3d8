// Segment frames: EDL = ED EDS; pixel (0, 0) of a segment lies at
//   P = -ORGX QX dX - ORGY QY dY + F dN - ORGXS QX sX - ORGYS QY sY + FS sN
// and the foot of the perpendicular and the signed distance follow by
// projecting P on the segment axes. A pixel (x, y) of the segment is at
// QX x sX + QY y sY + (FL sN - QX ORGXL sX - QY ORGYL sY).
#include "lib/detector_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace zirp {
namespace {

// Q with columns qx ax, qy ay and the laboratory vector of pixel (0, 0).
Mat3 pixel_matrix(float qx, const Vec3& ax, float qy, const Vec3& ay, const Vec3& p0) {
  Mat3 q{};
  set_column(q, 0, Vec3{qx * ax[0], qx * ax[1], qx * ax[2]});
  set_column(q, 1, Vec3{qy * ay[0], qy * ay[1], qy * ay[2]});
  set_column(q, 2, p0);
  return q;
}

}  // namespace

float det2lab(float qx, float qy, const DetectorPlacement& d, std::span<const DetectorSegment> seg,
              std::span<SegmentLab> lab) {
  const float orgx = d.ORGX, orgy = d.ORGY, f = d.F;
  const Mat3& ed = d.ED;
  if (qx <= 0.0f || qy <= 0.0f || lab.size() < seg.size()) return -1.0f;
  const Vec3 dx = column(ed, 0), dy = column(ed, 1), dn = column(ed, 2);
  float fmax = 0.0f;
  for (size_t k = 0; k < seg.size(); ++k) {
    const DetectorSegment& s = seg[k];
    SegmentLab& out = lab[k];
    out.edl = matmul(ed, s.eds);
    const Vec3 sx = column(out.edl, 0), sy = column(out.edl, 1), sn = column(out.edl, 2);
    Vec3 p{};
    for (int i = 0; i < 3; ++i)
      p[i] = -(orgx * qx) * dx[i] - (orgy * qy) * dy[i] + f * dn[i] - (s.orgxs * qx) * sx[i] -
             (s.orgys * qy) * sy[i] + s.fs * sn[i];
    out.orgxl = -dot(p, sx) / qx;
    out.orgyl = -dot(p, sy) / qy;
    out.fl = dot(p, sn);
    Vec3 p0{};
    for (int i = 0; i < 3; ++i)
      p0[i] = out.fl * sn[i] - (qx * out.orgxl) * sx[i] - (qy * out.orgyl) * sy[i];
    out.qedsl = pixel_matrix(qx, sx, qy, sy, p0);
    if (std::abs(out.fl) == 0.0f) return -1.0f;
    fmax = std::max(fmax, std::abs(out.fl));
  }
  if (fmax == 0.0f) return -1.0f;  // no segment
  return std::sqrt(qx * qy) / fmax;
}

int32_t detector_frame(const Vec3& x_axis, const Vec3& y_axis, Mat3& frame) {
  frame = Mat3{};
  set_column(frame, 0, x_axis);
  set_column(frame, 1, y_axis);
  set_column(frame, 2, cross(x_axis, y_axis));
  return unorm(frame);
}

Mat3 px2mm(float qx, float qy, const DetectorPlacement& d) {
  const Vec3 dx = column(d.ED, 0), dy = column(d.ED, 1), dn = column(d.ED, 2);
  Vec3 p0{};
  for (int i = 0; i < 3; ++i) p0[i] = d.F * dn[i] - (d.ORGY * qy) * dy[i] - (d.ORGX * qx) * dx[i];
  return pixel_matrix(qx, dx, qy, dy, p0);
}

PixelPoint pxbeam(float qx, float qy, const DetectorPlacement& p, const Vec3& s) {
  const float F = p.F, orgx = p.ORGX, orgy = p.ORGY;
  const Vec3 dx = column(p.ED, 0), dy = column(p.ED, 1), dn = column(p.ED, 2);
  const float d = dot(s, dn);
  // The line meets the plane at t s with t = F / d; t < 0 lies behind the
  // crystal (the mirror point), which no beam reaches.
  const bool away = (F > 0.0f && d < 0.0f) || (F < 0.0f && d > 0.0f);
  if (d == 0.0f || qx <= 0.0f || qy <= 0.0f || away) return {};
  return {dot(s, dx) * F / (qx * d) + orgx, dot(s, dy) * F / (qy * d) + orgy};
}

}  // namespace zirp
