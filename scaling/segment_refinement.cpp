// Refinement of the detector segments of one input file (see
// segment_refinement.hpp).
#include "scaling/segment_refinement.hpp"

#include <algorithm>
#include <cmath>

#include "lib/fatal.hpp"
#include "lib/normal_equations.hpp"

namespace zirp {
namespace {

// Fits the detector segments by repeated linearised least squares. Each cycle of segref traces the
// observations' rays onto the current file.segments, gathers normal equations per segment and
// hands them to segshft, whose shifted geometry becomes file.segments for the next cycle. The
// parameter map links equation numbers to parameter slots, so accumulation and solution must
// number them alike. A proposed geometry is judged only when the next cycle measures it, and the
// best measured one is put back at the end.
constexpr int32_t kCycles = 10;
constexpr int32_t kParameters = 6;

Vec3 axis_column(const Mat3& m, int j) { return column(m, j); }

// Segment offset P in the detector frame (mm).
Vec3 segment_offset(const DetectorSegment& s, float qx, float qy) {
  const Vec3 x = axis_column(s.eds, 0), y = axis_column(s.eds, 1), n = axis_column(s.eds, 2);
  Vec3 p{};
  // P is the position of the segment's pixel (0, 0): qx = 0.1 and orgxs = 100 contribute -10 mm
  // along x. segshft inverts this formula, so the two must change together.
  for (size_t c = 0; c < 3; ++c) p[c] = -qx * s.orgxs * x[c] - qy * s.orgys * y[c] + s.fs * n[c];
  return p;
}

struct SegmentWork {
  SegmentEquations eq;
  double sx = 0.0, sy = 0.0;
  int32_t count = 0;
  Vec3 p{};
  // A small turn about detector axis k changes an axis vector by e_k x axis, so these are the
  // derivatives segref needs. They belong to the current geometry and are rebuilt every cycle.
  std::array<std::array<Vec3, 3>, 3> dax{};  // [axis k][x, y, n]: e_k x axis
};

}  // namespace

std::vector<int32_t> segment_parameter_map(std::span<const std::string> refine_segment) {
  std::vector<int32_t> map(refine_segment.size() * kParameters, 0);
  for (size_t k = 0; k < refine_segment.size(); ++k) {
    const std::string& t = refine_segment[k];
    // Numbering restarts per segment and follows slot order: ORIENTATION alone gives 0 0 0 1 2 3,
    // both words give 1 to 6.
    int32_t n = 0;
    if (t.find("POSITION") != std::string::npos)
      for (int32_t s = 0; s < 3; ++s) map[k * kParameters + static_cast<size_t>(s)] = ++n;
    if (t.find("ORIENTATION") != std::string::npos)
      for (int32_t s = 3; s < 6; ++s) map[k * kParameters + static_cast<size_t>(s)] = ++n;
  }
  return map;
}

float segshft(std::span<const int32_t> map, int32_t min_count, std::span<const int32_t> counts,
              float qx, float qy, std::span<const DetectorSegment> seg,
              std::span<DetectorSegment> out, std::span<SegmentEquations> eq) {
  std::copy(seg.begin(), seg.end(), out.begin());
  double largest = 0.0;
  for (size_t k = 0; k < seg.size(); ++k) {
    if (counts[k] < min_count) continue;
    const auto m = map.subspan(k * kParameters, kParameters);
    int32_t n = 0;
    for (int32_t s = 0; s < kParameters; ++s) {
      const int32_t g = m[static_cast<size_t>(s)];
      if (g == 0) continue;
      // The solution is read back by these numbers, so a gap would give shifts to the wrong slots.
      if (g != n + 1) internal_error(" !!! ERROR !!! ASSERT VIOLATION \"SEGSHFT\"");
      ++n;
    }
    if (n == 0) continue;
    SegmentEquations& e = eq[k];
    std::array<double, kParameters> c{};
    for (int32_t i = 0; i < n; ++i) {
      const double d = e.a[packed_index(i, i)];
      // Scaling by 1/sqrt(diagonal) puts mm and radians on one footing. A parameter without
      // influence gets factor 0, which clears its row and right-hand side and ends in a zero shift
      // instead of a singular matrix.
      c[static_cast<size_t>(i)] = d > 0.0 ? 1.0 / std::sqrt(d) : 0.0;
    }
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i <= j; ++i)
        e.a[packed_index(i, j)] *= c[static_cast<size_t>(i)] * c[static_cast<size_t>(j)];
    for (int32_t i = 0; i < n; ++i) {
      // The extra 0.001 damps the step. With one parameter, a = 4 and b = 2 give c = 0.5, a scaled
      // b of 1, a solution of about 0.999 and a shift of about 0.4995 instead of 0.5.
      e.a[packed_index(i, i)] = 1.001;
      e.b[static_cast<size_t>(i)] *= c[static_cast<size_t>(i)];
    }
    dgels(1.0e-5, n, 1, e.a, e.b);
    std::array<double, kParameters> shift{};
    for (int32_t s = 0; s < kParameters; ++s) {
      const int32_t g = m[static_cast<size_t>(s)];
      if (g > 0) shift[static_cast<size_t>(s)] = c[static_cast<size_t>(g - 1)] * e.b[static_cast<size_t>(g - 1)];
    }
    const DVec3 r{shift[3], shift[4], shift[5]};
    const double r2 = dot(r, r);
    largest = std::max(largest, r2);
    // r is read as the rotation axis times the sine of the angle, so the cosine is sqrt(1 - r2). A
    // turn this large leaves the segment unmoved but still counts in the returned maximum, so
    // segref does not take it for convergence.
    if (r2 >= 0.99) continue;
    const double cr = std::sqrt(1.0 - r2);
    // R = c I + [r]x + r r^T/(1 + c), column-major.
    DMat3 rot{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        rot[static_cast<size_t>(i + 3 * j)] = (i == j ? cr : 0.0) + r[static_cast<size_t>(i)] * r[static_cast<size_t>(j)] / (1.0 + cr);
    rot[5] += r[0];  // (2,1): +r_x
    rot[7] -= r[0];  // (1,2): -r_x
    rot[6] += r[1];  // (0,2): +r_y
    rot[2] -= r[1];  // (2,0): -r_y
    rot[1] += r[2];  // (1,0): +r_z
    rot[3] -= r[2];  // (0,1): -r_z
    const Vec3 p = segment_offset(seg[k], qx, qy);
    const DVec3 pn{p[0] + shift[0], p[1] + shift[1], p[2] + shift[2]};
    DetectorSegment& o = out[k];
    std::array<DVec3, 3> axes{};
    for (int j = 0; j < 3; ++j) {
      const Vec3 a = column(seg[k].eds, j);
      axes[static_cast<size_t>(j)] = matvec(rot, DVec3{a[0], a[1], a[2]});
      for (int i = 0; i < 3; ++i)
        o.eds[static_cast<size_t>(i + 3 * j)] = static_cast<float>(axes[static_cast<size_t>(j)][static_cast<size_t>(i)]);
    }
    // The turn is not applied to P, so it pivots on pixel (0, 0). Projecting the shifted P on the
    // new axes recovers the origin, which relies on those axes being orthonormal.
    o.orgxs = static_cast<float>(-dot(pn, axes[0]) / qx);
    o.orgys = static_cast<float>(-dot(pn, axes[1]) / qy);
    o.fs = static_cast<float>(dot(pn, axes[2]));
  }
  return static_cast<float>(std::sqrt(largest));
}

int32_t segref(const ScalingJob& job, InputFileData& file, std::span<const float> rmsxy_in,
            std::span<int32_t> counts, std::span<float> rmsxy_out) {
  const float qx = job.par.QX, qy = job.par.QY;
  const size_t nseg = file.segments.size();
  const std::vector<int32_t> map = segment_parameter_map(std::span(job.par.REFINE_SEGMENT).first(
      std::min(nseg, job.par.REFINE_SEGMENT.size())));
  // Segments without refinement words keep zeros and stay fixed, though their residuals still
  // count in q.
  std::vector<int32_t> full_map(nseg * kParameters, 0);
  std::copy(map.begin(), map.end(), full_map.begin());
  const int32_t min_count = job.par.MINIMUM_NUMBER_OF_REFLECTIONS_SEGMENT;

  std::vector<SegmentWork> w(nseg);
  std::vector<SegmentEquations> eq(nseg);
  std::vector<int32_t> cnt(nseg, 0), best_counts(nseg, 0);
  std::vector<DetectorSegment> proposed(nseg), best_geometry = file.segments;
  float best_q = 0.0f, best_rho = 0.0f;
  int32_t best_cycle = 1, cycles = 0;

  for (int32_t cycle = 1; cycle <= kCycles; ++cycle) {
    cycles = cycle;
    for (size_t k = 0; k < nseg; ++k) {
      SegmentWork& s = w[k];
      s = SegmentWork{};
      s.p = segment_offset(file.segments[k], qx, qy);
      for (int a = 0; a < 3; ++a) {
        Vec3 e{};
        e[static_cast<size_t>(a)] = 1.0f;
        for (int j = 0; j < 3; ++j)
          s.dax[static_cast<size_t>(a)][static_cast<size_t>(j)] = cross(e, column(file.segments[k].eds, j));
      }
    }
    for (int32_t i = file.image_offset; i < file.image_offset + file.image_count; ++i) {
      const auto ii = static_cast<size_t>(i);
      const ImageParameters& im = job.images[ii];
      const Difparm& d = im.DIFPARM;
      const Vec3 s0{d[0], d[1], d[2]};
      const Vec3 a = basis_vector(d, 0), b = basis_vector(d, 1), c = basis_vector(d, 2);
      const float g = dot(s0, s0);
      const float v = dot(a, cross(b, c));
      if (job.alt[ii].CHOICE < 1 || !(g > 0.0f) || !(v > 0.0f)) {
        rmsxy_out[ii] = rmsxy_in[ii];
        continue;
      }
      Vec3 as = cross(b, c), bs = cross(c, a), cs = cross(a, b);
      for (size_t q = 0; q < 3; ++q) {
        as[q] /= v;
        bs[q] /= v;
        cs[q] /= v;
      }
      const Vec3 ex = column(im.ED, 0), ey = column(im.ED, 1), en = column(im.ED, 2);
      const Vec3 d_image{-qx * im.ORGX, -qy * im.ORGY, im.F};
      const float limit = 3.0f * rmsxy_in[ii];
      double sum = 0.0;
      int32_t n = 0;
      for (int32_t o = im.obs_offset; o < im.obs_offset + im.obs_count; ++o) {
        const ObservationRecord& r = job.obs.records[static_cast<size_t>(o)];
        const ObservedIndices& h = job.obs.indices[static_cast<size_t>(o)];
        if (!(r.IOBS > 0.0f) || !(r.SIGMA > 0.0f) || !(qx * r.XOBS > 0.0f) || !(qy * r.YOBS > 0.0f)) continue;
        const int32_t sg = h[3];
        if (sg < 1 || static_cast<size_t>(sg) > nseg) continue;
        Vec3 p{};
        for (size_t q = 0; q < 3; ++q) p[q] = h[0] * as[q] + h[1] * bs[q] + h[2] * cs[q];
        const float pp = dot(p, p), ps = dot(p, s0);
        // u and vv follow from two conditions: S has the length of S0, and S - S0 has the length
        // of p. num > 0 requires p to be shorter than the sphere's diameter, and den vanishes when
        // p is parallel to S0. For S0 = (0, 0, 1) and p = (1, 0, 0), u is 0.866 and vv is 0.5, so
        // S = (0.866, 0, 0.5).
        const float num = (g - pp / 4.0f) * pp, den = g * pp - ps * ps;
        if (!(num > 0.0f) || !(den > 0.0f)) continue;
        const float u = std::sqrt(num / den);
        const float vv = 1.0f - (pp / 2.0f + ps * u) / g;
        Vec3 s{};
        for (size_t q = 0; q < 3; ++q) s[q] = u * p[q] + vv * s0[q];
        const Vec3 sd{dot(s, ex), dot(s, ey), dot(s, en)};
        SegmentWork& sw = w[static_cast<size_t>(sg - 1)];
        const Mat3& eds = file.segments[static_cast<size_t>(sg - 1)].eds;
        const Vec3 xs = column(eds, 0), ys = column(eds, 1), ns = column(eds, 2);
        const float sn = dot(sd, ns);
        if (sn == 0.0f) continue;
        Vec3 dd{};
        for (size_t q = 0; q < 3; ++q) dd[q] = d_image[q] + sw.p[q];
        const float t = dot(dd, ns) / sn, ax = dot(sd, xs) / sn, ay = dot(sd, ys) / sn;
        const double rx = t * dot(sd, xs) - dot(dd, xs) - qx * r.XOBS;
        const double ry = t * dot(sd, ys) - dot(dd, ys) - qy * r.YOBS;
        // The equations use mm but the cut-off is in pixels, hence the division: an rmsxy_in of
        // 0.5 admits misses up to 1.5 pixels.
        const double e2 = (rx / qx) * (rx / qx) + (ry / qy) * (ry / qy);
        if (std::sqrt(e2) > limit) continue;
        sum += e2;
        ++n;
        ++sw.count;
        sw.sx += rx * rx;
        sw.sy += ry * ry;
        std::array<std::array<double, kParameters>, 2> gxy{};
        for (int k = 0; k < 3; ++k) {
          const auto kk = static_cast<size_t>(k);
          gxy[0][kk] = ax * ns[kk] - xs[kk];
          gxy[1][kk] = ay * ns[kk] - ys[kk];
          const Vec3& dx = sw.dax[kk][0];
          const Vec3& dy = sw.dax[kk][1];
          const Vec3& dn = sw.dax[kk][2];
          // In a turn D stays fixed while the segment's axes move: the terms with dn come from the
          // change of t, those with dx from the projection itself.
          gxy[0][kk + 3] = ax * dot(dd, dn) - dot(dd, dx) + t * (dot(sd, dx) - ax * dot(sd, dn));
          gxy[1][kk + 3] = ay * dot(dd, dn) - dot(dd, dy) + t * (dot(sd, dy) - ay * dot(sd, dn));
        }
        const auto m = std::span(full_map).subspan(static_cast<size_t>(sg - 1) * kParameters, kParameters);
        std::array<double, kParameters> dv{};
        SegmentEquations& e = sw.eq;
        for (int row = 0; row < 2; ++row) {
          int32_t nv = 0;
          for (int32_t q = 0; q < kParameters; ++q)
            if (m[static_cast<size_t>(q)] > 0) dv[static_cast<size_t>(nv++)] = gxy[static_cast<size_t>(row)][static_cast<size_t>(q)];
          const double res = row == 0 ? rx : ry;
          for (int32_t jj = 0; jj < nv; ++jj) {
            // The minus sign makes the solution the shift that cancels the residual. Only the
            // upper triangle is filled, as segshft expects.
            e.b[static_cast<size_t>(jj)] -= res * dv[static_cast<size_t>(jj)];
            for (int32_t i2 = 0; i2 <= jj; ++i2) e.a[packed_index(i2, jj)] += dv[static_cast<size_t>(i2)] * dv[static_cast<size_t>(jj)];
          }
        }
      }
      rmsxy_out[ii] = static_cast<float>(n > 1 ? std::sqrt(sum / n) : std::sqrt(sum));
    }

    double total = 0.0;
    int32_t total_count = 0;
    for (size_t k = 0; k < nseg; ++k) {
      // These totals need the plain sums, so they are taken before the next loop turns sx and sy
      // into means.
      total += w[k].sx + w[k].sy;
      total_count += w[k].count;
      cnt[k] = w[k].count;
    }
    const float q = static_cast<float>(total_count > 1 ? total / total_count : total);
    for (size_t k = 0; k < nseg; ++k) {
      SegmentWork& s = w[k];
      if (s.count >= 2) {
        for (double& x : s.eq.a) x /= s.count;
        for (double& x : s.eq.b) x /= s.count;
        s.sx /= s.count;
        s.sy /= s.count;
      }
      eq[k] = s.eq;
    }
    const float rho = segshft(full_map, min_count, cnt, qx, qy, file.segments, proposed, eq);
    // best_rho is the step proposed from the best geometry, not the one that led to it. On equal q
    // the later cycle wins.
    if (cycle == 1 || q <= best_q) {
      best_q = q;
      best_cycle = cycle;
      best_rho = rho;
      best_geometry = file.segments;
      best_counts = cnt;
    }
    file.segments = proposed;
    // With the best at cycle 3 the loop ends after cycle 8, since 7 is not above 3 + 4. If no
    // segment is refined, segshft returns 0 and the loop ends at cycle 5.
    if (cycle >= 5 && (best_rho < 0.0005f || cycle > best_cycle + 4)) break;
  }
  // The last proposal has not been measured, so it is dropped here.
  file.segments = best_geometry;
  std::copy(best_counts.begin(), best_counts.end(), counts.begin());
  return cycles;
}

}  // namespace zirp
