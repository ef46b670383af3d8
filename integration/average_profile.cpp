// Sums in double precision, results in single precision.
#include "integration/average_profile.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "integration/profile_grid.hpp"
#include "lib/fatal.hpp"

namespace zirp {
namespace {

size_t pixel_index(int32_t nx, const HklRecord& r) {
  return static_cast<size_t>(r[3] - 1) + static_cast<size_t>(nx) * static_cast<size_t>(r[4] - 1);
}

}  // namespace

ReflectionProfile pix2ewald(std::span<const HklRecord> records, std::span<const int8_t> cls,
                            const Mat3& qedsl, const Mat3& frame, int32_t nx,
                            std::span<const int32_t> image, const CorrectionTables& xy,
                            float prange, int32_t n, std::span<float> slot) {
  if (prange <= 0.0f || n < 1) fatal_error("ASSERT VIOLATION IN \"PIX2EWALD\"");
  ReflectionProfile out;
  const int32_t m = 2 * n + 1;
  const size_t ng = static_cast<size_t>(m) * static_cast<size_t>(m);
  std::fill(slot.begin(), slot.begin() + 2 * ng, 0.0f);
  if (records.empty()) return out;

  // 1. Grid coordinates and areas; background sums.
  const ReflectionGrid grid(qedsl, frame, prange, n);
  std::vector<GridPixel> mapped(records.size());
  double area = 0, su = 0, sv = 0, sb = 0;
  for (size_t k = 0; k < records.size(); ++k) {
    const HklRecord& r = records[k];
    mapped[k] = grid.map(corrected_pixel(xy, r[3], r[4]));
    area += mapped[k].a;
    if (cls[pixel_index(nx, r)] != 0) continue;
    ++out.nback;
    su += mapped[k].u;
    sv += mapped[k].v;
    sb += image[pixel_index(nx, r)];
  }
  if (out.nback < 6) return out;
  const double um = su / out.nback, vm = sv / out.nback, bm = sb / out.nback;
  const double amean = area / static_cast<double>(records.size());

  // 2. Background plane.
  double suu = 0, svv = 0, suv = 0, sub = 0, svb = 0;
  for (size_t k = 0; k < records.size(); ++k) {
    const size_t p = pixel_index(nx, records[k]);
    if (cls[p] != 0) continue;
    const double du = mapped[k].u - um, dv = mapped[k].v - vm, db = image[p] - bm;
    suu += du * du;
    svv += dv * dv;
    suv += du * dv;
    sub += du * db;
    svb += dv * db;
  }
  const double det = suu * svv - suv * suv;
  double alpha = 0, beta = 0;
  if (std::abs(det) > 0.1) {
    alpha = (svv * sub - suv * svb) / det;
    beta = (suu * svb - suv * sub) / det;
  }

  // 3. Signal of the grid box spread onto the grid; centroid sums.
  const std::span<float> value = slot.first(ng), weight = slot.subspan(ng, ng);
  const float edge = static_cast<float>(n + 1);
  double ss = 0, sx = 0, sy = 0;
  for (size_t k = 0; k < records.size(); ++k) {
    const GridPixel& g = mapped[k];
    if (std::abs(g.u) > edge || std::abs(g.v) > edge) continue;
    const size_t p = pixel_index(nx, records[k]);
    out.maxc = std::max(out.maxc, image[p]);
    const double s = image[p] - bm - alpha * (g.u - um) - beta * (g.v - vm);
    if (cls[p] >= 2 && s > 0) {
      ++out.nsigpix;
      ss += s;
      sx += s * records[k][3];
      sy += s * records[k][4];
    }
    const float i0 = std::floor(g.u), j0 = std::floor(g.v);
    const float fu = g.u - i0, fv = g.v - j0;
    const float w[4] = {(1 - fu) * (1 - fv), fu * (1 - fv), (1 - fu) * fv, fu * fv};
    for (int c = 0; c < 4; ++c) {
      const int32_t i = static_cast<int32_t>(i0) + (c & 1), j = static_cast<int32_t>(j0) + (c >> 1);
      if (std::abs(i) > n || std::abs(j) > n) continue;
      const int32_t q = grid_index(n, i, j);
      value[q] += static_cast<float>(s) * w[c];
      weight[q] += g.a * w[c];
    }
  }

  // 4. Signal per unit area where the grid was covered.
  for (size_t q = 0; q < ng; ++q) {
    if (weight[q] <= 0.5 * amean) {
      value[q] = 0.0f;
      weight[q] = 0.0f;
    } else {
      value[q] /= weight[q];
      weight[q] = 1.0f;
    }
  }
  if (out.nsigpix > 0) {
    const PixelPosition c = corrected_centroid(xy, sx / ss, sy / ss);
    out.xobs = c.x;
    out.yobs = c.y;
  }
  return out;
}

ProfileAverage addprof(float prange, int32_t n, int32_t ng, int32_t nr,
                       std::span<const float> slots, float cut, std::span<float> avg) {
  ProfileAverage out;
  std::fill(avg.begin(), avg.end(), 0.0f);
  if (nr < 1) return out;
  const int32_t m = 2 * n + 1;
  if (n < 0 || ng != m * m) fatal_error("ASSERTION in \"ADDPROF\"");
  const size_t g = static_cast<size_t>(ng);

  // 1. Sum of the slots scaled to a largest |value| of 1, and of their masks.
  std::vector<double> value(g, 0.0), count(g, 0.0);
  for (int32_t s = 0; s < nr; ++s) {
    const std::span<const float> slot = slots.subspan(2 * g * static_cast<size_t>(s), 2 * g);
    float big = 0.0f;
    for (size_t k = 0; k < g; ++k) big = std::max(big, std::abs(slot[k]));
    if (!(big > 0.0f)) continue;
    ++out.nprof;
    for (size_t k = 0; k < g; ++k) {
      value[k] += slot[k] / big;
      count[k] += slot[g + k];
    }
  }

  // 2. Mean over the usable points; count -1 outside the usable grid.
  const double r = *std::max_element(count.begin(), count.end());
  const double t = 0.2 * std::max(r, 1.0);
  for (size_t k = 0; k < g; ++k) {
    if (count[k] > t) {
      value[k] /= count[k];
      count[k] /= r;
    } else {
      value[k] = 0.0;
      count[k] = -1.0;
    }
  }

  // 3. Signal region: usable points above CUT of the largest |value|.
  double big = 0.0;
  for (double v : value) big = std::max(big, std::abs(v));
  if (big > 0.0)
    for (double& v : value) v /= big;
  std::vector<uint8_t> mark(g, 0);
  double sum = 0.0;
  for (size_t k = 0; k < g; ++k) {
    if (count[k] < 0.0 || !(value[k] > cut)) continue;
    mark[k] = 1;
    ++out.ncut;
    sum += value[k];
  }
  if (sum > 0.0) {
    for (double& v : value) v /= sum;
  } else {
    out.nprof = 0;
  }

  // 4. Widths and correlation over the signal region.
  double sii = 0, sjj = 0, sij = 0;
  for (int32_t j = -n; j <= n; ++j)
    for (int32_t i = -n; i <= n; ++i) {
      const size_t k = static_cast<size_t>((i + n) + m * (j + n));
      if (!mark[k]) continue;
      sii += double(i) * i * value[k];
      sjj += double(j) * j * value[k];
      sij += double(i) * j * value[k];
    }
  const double step = prange / (n + 0.5);
  if (sii > 0) out.w[0] = static_cast<float>(std::sqrt(sii) * step);
  if (sjj > 0) out.w[1] = static_cast<float>(std::sqrt(sjj) * step);
  const double norm = std::max(sii * sjj > 0 ? std::sqrt(sii * sjj) : 0.0, std::abs(sij));
  if (norm > 0) out.w[2] = static_cast<float>(sij / norm);

  for (size_t k = 0; k < g; ++k) {
    avg[k] = static_cast<float>(value[k]);
    avg[g + k] = mark[k] ? avg[k] : 0.0f;
  }
  return out;
}

}  // namespace zirp
