// Background range, background plane and intensity of one reflection.
#include "integration/profile_fitting.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "integration/background_range.hpp"
#include "integration/profile_grid.hpp"
#include "lib/normal_equations.hpp"

namespace zirp {
namespace {

// Largest single-precision value below 2^31.
constexpr double kMaxCount = 2147483520.0;

// The cap is applied before rounding because a larger ratio would not fit the int32_t result.
// Halves round away from zero: d = 25 with t = 10 gives 3.
int32_t photon_count(double d, float t) {
  const float c = static_cast<float>(std::min(d / t, kMaxCount));
  return static_cast<int32_t>(std::lround(c));
}

// Sums over the background pixels, about their means.
struct PlaneSums {
  double uu = 0, vv = 0, gg = 0, uv = 0, ug = 0, vg = 0, ud = 0, vd = 0, gd = 0;
  double max_du = 0, max_dv = 0, max_dd = 0;
};

}  // namespace

// The background list serves only to find the count range. The means and the fit then use every
// box pixel whose count lies in that range, also where the profile is high.
BackgroundFit estbkg(float t, std::span<const double> background, std::span<const BoxPixel> box,
                     std::span<double> b) {
  BackgroundFit out;
  if (background.size() < 6 || t <= 0.0f) return out;

  // 1. Range of background counts.
  std::vector<int32_t> counts(background.size());
  for (size_t i = 0; i < background.size(); ++i) counts[i] = photon_count(background[i], t);
  const BackgroundRange range = bkgdom(counts);
  if (range.nused < 6) return out;

  // 2. Background and high pixels of the box, and the means of the former.
  std::vector<uint8_t> is_bkg(box.size());
  int32_t nhigh = 0;
  double su = 0, sv = 0, sg = 0, sd = 0;
  for (size_t i = 0; i < box.size(); ++i) {
    const int32_t k = photon_count(box[i].d, t);
    // Doubling in 64 bits avoids overflow when hi is above half the int32_t range.
    if (k > 2 * static_cast<int64_t>(range.hi)) ++nhigh;
    if (k >= range.lo && k <= range.hi) {
      is_bkg[i] = 1;
      ++out.nbused;
      su += box[i].u;
      sv += box[i].v;
      sg += box[i].g;
      sd += box[i].d;
    }
  }
  double um = 0, vm = 0, gm = 0, dm = 0;
  if (out.nbused >= 2) {
    const double n = out.nbused;
    um = su / n;
    vm = sv / n;
    gm = sg / n;
    dm = sd / n;
  }

  // 3. Plane and profile-shaped term.
  PlaneSums s;
  for (size_t i = 0; i < box.size(); ++i) {
    if (!is_bkg[i]) continue;
    // Taking differences from the means removes the constant term, which leaves three unknowns
    // instead of four.
    const double du = box[i].u - um, dv = box[i].v - vm, dg = box[i].g - gm, dd = box[i].d - dm;
    s.max_du = std::max(s.max_du, std::abs(du));
    s.max_dv = std::max(s.max_dv, std::abs(dv));
    s.max_dd = std::max(s.max_dd, std::abs(dd));
    s.uu += du * du;
    s.vv += dv * dv;
    s.gg += dg * dg;
    s.uv += du * dv;
    s.ug += du * dg;
    s.vg += dv * dg;
    s.ud += du * dd;
    s.vd += dv * dd;
    s.gd += dg * dd;
  }
  const bool any = out.nbused >= 10 && s.max_dd >= 1.0;
  // Each factor scales its regressor to a unit diagonal: uu = 400 gives cu = 0.05. A factor of 0
  // switches the regressor off, since its right side and couplings vanish while the diagonal stays
  // 1, so its coefficient comes out as 0.
  const double cu = any && s.uu > 0 && s.max_du > 2 ? 1.0 / std::sqrt(s.uu) : 0.0;
  const double cv = any && s.vv > 0 && s.max_dv > 2 ? 1.0 / std::sqrt(s.vv) : 0.0;
  const double cg = any && out.nbused > 14 && s.gg > 0 && nhigh > 3 ? 1.0 / std::sqrt(s.gg) : 0.0;
  // Packed symmetric matrix in the order uu, uv, vv, ug, vg, gg.
  std::array<double, 6> a{1.0, s.uv * cu * cv, 1.0, s.ug * cu * cg, s.vg * cv * cg, 1.0};
  std::array<double, 3> x{s.ud * cu, s.vd * cv, s.gd * cg};
  dgels(1e-6, 3, 1, a, x);
  // The solution replaces the right side in x, and multiplying by the factors again returns to
  // unscaled coefficients. A negative g term is cut to 0, so it cannot raise the background.
  const double bu = x[0] * cu, bv = x[1] * cv, bg = std::max(0.0, x[2] * cg);

  // 4. Background of every box pixel.
  double sum = 0;
  for (size_t i = 0; i < box.size(); ++i) {
    // This is the fitted surface without its bg * g part, so the reflection's own shape is not
    // counted as background. With dm = 10, bg = 20 and gm = 0.1 the level at the mean position is
    // 8.
    b[i] = std::max(0.0, dm - bg * gm + bu * (box[i].u - um) + bv * (box[i].v - vm));
    sum += b[i];
  }
  if (box.size() >= 2) out.bmean = sum / static_cast<double>(box.size());
  return out;
}

SummationResult summation(bool fit, std::span<const BoxPixel> box, std::span<const double> b,
                          double bmean, int32_t nbused, float t) {
  SummationResult out;
  if (nbused < 1) return out;
  // Pixels with f = 0 would add nothing to the weighted fit but would enter the plain sum and n,
  // so both modes leave them out.
  auto used = [&](size_t i) { return b[i] >= 0.0 && box[i].f > 0.0f; };

  double pobs = 0, sum = 0, hb = 0;
  int64_t n = 0;
  for (size_t i = 0; i < box.size(); ++i) {
    if (!used(i)) continue;
    pobs += box[i].f;
    sum += box[i].d - b[i];
    hb += b[i];
    ++n;
  }
  // Beyond this point pobs is positive, because each pixel used has f > 0, and it can serve as a
  // divisor.
  if (n == 0) return out;
  out.pobs = static_cast<float>(pobs);
  const double vb = bmean * t / nbused;

  // The plain sum is the result without fitting and the starting value with it.
  double intensity = sum, var = 0;
  if (fit) {
    double s3 = 0, s4 = 0;
    for (int pass = 0; pass < 3; ++pass) {
      // The floor keeps ip * f + b above zero where the background is 0.
      const double ip = std::max(0.0001, intensity);
      double s2 = 0;
      // Reset for each pass but declared outside the loop, because the variance needs the sums of
      // the last pass.
      s3 = s4 = 0;
      for (size_t i = 0; i < box.size(); ++i) {
        if (!used(i)) continue;
        const double f = box[i].f / pobs;
        // The weight falls as the expected pixel value grows: ip = 100, f = 0.2 and b = 5 give 0.2
        // / 25 = 0.008.
        const double q = f / (ip * f + b[i]);
        s4 += q;
        s3 += f * q;
        s2 += (box[i].d - b[i]) * q;
      }
      intensity = s2 / s3;
      // Another pass would just start from the floor value, so the small or negative intensity is
      // kept as it stands.
      if (intensity <= 0.0001) break;
    }
    var = t / s3 + vb * (s4 / s3) * (s4 / s3);
  } else {
    // With n = 20, vb = 0.05, hb = 100, intensity 300 and t = 2 this is 400 * 0.05 + 400 * 2 =
    // 820.
    var = static_cast<double>(n) * static_cast<double>(n) * vb + (hb + intensity) * t;
  }
  out.i = static_cast<float>(intensity);
  out.v = static_cast<float>(var);

  const double mean = intensity / static_cast<double>(n);
  for (size_t i = 0; i < box.size(); ++i) {
    if (!used(i)) continue;
    const double fi = intensity * box[i].f / pobs;
    out.res += (b[i] + fi - box[i].d) * (b[i] + fi - box[i].d);
    out.spr += (fi - mean) * (fi - mean);
  }
  return out;
}

// Maps the records onto the profile grid, collects box pixels and background values in one pass,
// then hands them to estbkg and its result to summation. Early returns leave the fields not yet
// reached at 0.
ReflectionIntensity estint(std::span<const HklRecord> records, float zsig, float t,
                           const Mat3& qedsl, const Mat3& frame, int32_t nx,
                           std::span<const int32_t> image, std::span<const int32_t> dark,
                           const CorrectionTables& xy, float prange, const std::array<float, 3>& w,
                           int32_t n, std::span<const float> profile, bool fit) {
  ReflectionIntensity out;
  if (prange <= 0.0f || n < 0 || records.empty()) return out;
  // For n = 4 and prange = 1.5 this is 4.5 / 1.5 = 3 steps per degree.
  const float tg = (static_cast<float>(n) + 0.5f) / prange;  // grid steps per degree
  const float wu = w[0] * tg, wv = w[1] * tg;
  if (wu <= 0.0f || wv <= 0.0f) return out;
  // Keeps qnorm away from zero: at 0.95 it is 2 * (1 - 0.9025) = 0.195.
  const float rho = std::clamp(w[2], -0.95f, 0.95f);
  const float qnorm = 2.0f * (1.0f - rho * rho);

  // 1. Box pixels and the background list.
  const ReflectionGrid grid(qedsl, frame, prange, n);
  // Staying just inside n keeps the upper neighbours used by the interpolation below on the grid.
  const float edge = static_cast<float>(n) - 0.00001f;
  std::vector<BoxPixel> box;
  std::vector<double> background;
  box.reserve(records.size());
  background.reserve(records.size());
  for (const HklRecord& r : records) {
    const PixelPosition c = corrected_pixel(xy, r[3], r[4]);
    const GridPixel g = grid.map(c);
    if (std::abs(g.u) > edge || std::abs(g.v) > edge) continue;
    const size_t p = static_cast<size_t>(r[3] - 1) + static_cast<size_t>(nx) * (r[4] - 1);
    BoxPixel b;
    b.x = r[3];
    b.y = r[4];
    b.d = static_cast<double>(image[p]) - dark[p];
    b.u = g.u;
    b.v = g.v;
    const float al = g.u / wu, be = g.v / wv;
    // The exponent is capped at 20, so distant pixels share the value exp(-20).
    b.g = std::exp(-std::min((al * al - 2.0f * rho * al * be + be * be) / qnorm, 20.0f));
    const float i0 = std::floor(g.u), j0 = std::floor(g.v);
    const float fu = g.u - i0, fv = g.v - j0;
    const int32_t q = grid_index(n, static_cast<int32_t>(i0), static_cast<int32_t>(j0));
    const int32_t row = 2 * n + 1;
    // Bilinear interpolation between four nodes: q + 1 is the next in u, and q + row the next in
    // v.
    const float pv = (1 - fv) * ((1 - fu) * profile[q] + fu * profile[q + 1]) +
                     fv * ((1 - fu) * profile[q + row] + fu * profile[q + row + 1]);
    const float pp = std::max(pv, 0.0f);
    b.f = g.a * pp;
    out.maxc = std::max(out.maxc, image[p]);
    // The limit applies to the profile value itself, before the pixel's grid area is multiplied
    // in.
    if (pp <= 0.04f) background.push_back(b.d);
    box.push_back(b);
  }
  if (box.size() < 6 || background.size() < 6) return out;

  // 2. Background and intensity.
  std::vector<double> bkg(box.size(), 0.0);
  const BackgroundFit fitb = estbkg(t, background, box, bkg);
  out.nbused = fitb.nbused;
  if (fitb.nbused < 6) return out;
  const SummationResult sum = summation(fit, box, bkg, fitb.bmean, fitb.nbused, t);
  out.i = sum.i;
  out.v = sum.v;
  out.pobs = sum.pobs;
  if (sum.res + sum.spr > 0.0) {
    // With spr = 90 and res = 10 this is sqrt(0.9), about 0.95; it nears 1 as the residuals vanish
    // and takes the sign of the intensity.
    const float c = static_cast<float>(std::sqrt(sum.spr / (sum.res + sum.spr)));
    out.corr = sum.i < 0.0f ? -c : c;
  }
  if (out.i <= 0.0f) return out;

  // 3. Centroid of the significant pixels.
  const double limit = zsig * std::sqrt(std::max(1.0, fitb.bmean * t));
  double sw = 0, sx = 0, sy = 0;
  int32_t used = 0;
  for (size_t k = 0; k < box.size(); ++k) {
    const double s = box[k].d - bkg[k];
    if (s < limit || box[k].f < 0.0001f) continue;
    ++used;
    sw += s;
    sx += s * box[k].x;
    sy += s * box[k].y;
  }
  if (used > 0 && sw > 0.0) {
    // The mean is taken over raw pixel positions, weighted by the net signal, and the spatial
    // correction is applied once to the result.
    const PixelPosition c = corrected_centroid(xy, sx / sw, sy / sw);
    out.xobs = c.x;
    out.yobs = c.y;
  }
  return out;
}

}  // namespace zirp
