// Speed of the per-image integration core on one core, on a simulated
// 1475 x 1679 image with 1000 spots (Poisson background of 5 photons at
// gain 2.5, Gaussian spots of 50 to 2000 photons, sigma 1.2 pixels):
//   - gainseg over the whole detector (boxes of 7 x 7) and pixclas with
//     NBX= NBY= 3, then pixclas with 10 x 10 half-widths;
//   - estint per reflection of 289 pixels on the default 9 x 9 grid, with
//     profile fitting, after pix2ewald and addprof have made the profile.
// The best of a few repetitions is reported.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "integration/average_profile.hpp"
#include "integration/pixel_classes.hpp"
#include "integration/profile_fitting.hpp"
#include "integration/reflection_geometry.hpp"
#include "bench/bench_timing.hpp"
#include "lib/detector_geometry.hpp"
#include "lib/gain_estimate.hpp"

namespace {

using namespace zirp;

using bench::best_seconds;

constexpr int32_t kNx = 1475, kNy = 1679;
constexpr float kQ = 0.172f, kF = 200.0f, kOrgx = 740.3f, kOrgy = 830.8f;

// Both images are stored row by row, with pixel (x, y), counted from 1, at (x - 1) + kNx * (y -
// 1). Spot positions use the same pixel coordinates, with fractions.
struct Scene {
  std::vector<int32_t> dark, image;
  std::vector<std::array<float, 2>> spots;
};

// Builds the expected photons per pixel first and draws the counts afterwards, so overlapping
// spots add up before the noise is applied. All draws share one generator with a fixed seed;
// changing their order changes the picture.
Scene simulate() {
  Scene s;
  std::mt19937 gen(7);
  const size_t npix = size_t(kNx) * kNy;
  s.dark.resize(npix);
  s.image.resize(npix);
  std::uniform_int_distribution<int32_t> dk(5, 15);
  std::vector<double> mu(npix, 5.0);
  // The margin of 20 pixels replaces bounds checks: neither the 13 x 13 patch here nor the 17 x 17
  // records in main can leave the image. A spot at x = 20 reaches down to 12 at the furthest.
  std::uniform_real_distribution<float> ux(20.0f, kNx - 20.0f), uy(20.0f, kNy - 20.0f);
  std::uniform_real_distribution<double> photons(50.0, 2000.0);
  for (int k = 0; k < 1000; ++k) {
    const float x = ux(gen), y = uy(gen);
    s.spots.push_back({x, y});
    const double n = photons(gen);
    for (int32_t py = int32_t(y) - 6; py <= int32_t(y) + 6; ++py)
      for (int32_t px = int32_t(x) - 6; px <= int32_t(x) + 6; ++px) {
        const double r2 = (px - x) * (px - x) + (py - y) * (py - y);
        // With sigma 1.2, 2.88 is twice the variance 1.44, and the divisor makes the spot sum to
        // about n photons. For n = 1000 the peak adds about 110 photons.
        mu[(px - 1) + size_t(kNx) * (py - 1)] += n * std::exp(-r2 / 2.88) / (2 * M_PI * 1.44);
      }
  }
  for (size_t i = 0; i < npix; ++i) {
    s.dark[i] = dk(gen);
    // The gain applies to the photons and not to the dark value: 4 photons over a dark of 8 give
    // 18.
    s.image[i] =
        s.dark[i] + int32_t(std::lround(2.5 * std::poisson_distribution<int32_t>(mu[i])(gen)));
  }
  // A few unusable pixels (module gaps).
  for (int32_t y = 1; y <= kNy; ++y)
    for (int32_t x = 488; x <= 494; ++x) s.image[(x - 1) + size_t(kNx) * (y - 1)] = -1;
  return s;
}

}  // namespace

// Each stage feeds the next: gainseg's box map becomes a gain per pixel, pixclas turns that into
// classes, pix2ewald uses the classes to fill the profiles, addprof averages them, and estint fits
// the average to each reflection.
int main() {
  const Scene sc = simulate();
  const size_t npix = size_t(kNx) * kNy;
  const int reps = 7;

  // Gain estimate and classes.
  const PixelRegion whole{1, kNx, 1, kNy};
  const BoxLayout layout = box_layout(whole, 3, 3);
  std::vector<float> gainmap(layout.map_size());
  GainEstimate ge;
  const double t_gain =
      best_seconds(reps, [&] { ge = gainseg(kNx, kNy, sc.dark, sc.image, whole, 3, 3, gainmap); });
  // Separate outputs, so that timing the box pass alone leaves the gainmap from gainseg as it was
  // for the expansion below.
  std::vector<float> box_map(layout.map_size()), ratios(layout.map_size());
  const double t_pass = best_seconds(
      reps, [&] { box_pass(kNx, kNy, sc.dark, sc.image, whole, 3, 3, box_map, ratios); });
  std::vector<float> gainpix(npix, -1.0f);
  const double t_map = best_seconds(reps, [&] {
    for (int32_t y = 1; y <= kNy; ++y) {
      // The integer division finds the box of a pixel, and the 7 must agree with the half-widths
      // of 3 given to box_layout. Pixel (15, 8) falls in box column 2 of box row 1, both counted
      // from 0.
      const int64_t row = int64_t((y - 1) / 7) * layout.nbxb;
      for (int32_t x = 1; x <= kNx; ++x) {
        const size_t i = (x - 1) + size_t(kNx) * (y - 1);
        const float g = gainmap[row + (x - 1) / 7];
        // A pixel gets -1 in place of a gain if its count is -3 or its box has no positive gain.
        gainpix[i] = sc.image[i] != -3 && g > 0.0f ? g : -1.0f;
      }
    }
  });
  std::vector<int8_t> cls(npix);
  PixclasWork work;
  PixelClassCounts counts;
  // The two window sizes alternate, so that both see the same machine load.
  auto classify_once = [&](int32_t a, int32_t b) {
    const float w = float((2 * a + 1) * (2 * b + 1));
    // The cutoff tightens as the window grows: 49 pixels give 1 + 6 sqrt(4/48) = 2.73, and 441
    // pixels give 1.57.
    const float dcut = 1.0f + 6.0f * std::sqrt(4.0f / (w - 1.0f));
    return best_seconds(1, [&] {
      counts = pixclas(a, b, kNx, kNy, 3.0f, dcut, gainpix, sc.dark, sc.image, cls, work);
    });
  };
  double t_cls10 = 1e30, t_cls3 = 1e30;
  PixelClassCounts counts10;
  // The 3 x 3 run must come last in each round, because cls and counts are shared: pix2ewald later
  // reads the classes of that run, and the 3 x 3 line prints its counts.
  for (int r = 0; r < 3 * reps; ++r) {
    t_cls10 = std::min(t_cls10, classify_once(10, 10));
    // Saved here because the next call overwrites counts.
    counts10 = counts;
    t_cls3 = std::min(t_cls3, classify_once(3, 3));
  }
  std::printf("image %d x %d, %zu spots\n", kNx, kNy, sc.spots.size());
  std::printf("gainseg (7 x 7 boxes)        %8.2f ms  gain %.3f from %d boxes\n", 1e3 * t_gain,
              ge.gain, ge.ngood);
  std::printf("  of which the box pass       %8.2f ms\n", 1e3 * t_pass);
  std::printf("pixel gain map from boxes    %8.2f ms\n", 1e3 * t_map);
  std::printf("pixclas NBX=NBY=3            %8.2f ms  background %d, signal %d\n", 1e3 * t_cls3,
              counts.nclass0, counts.nsig);
  std::printf(
      "pixclas NBX=NBY=10           %8.2f ms  (%.2f x the 3 x 3 time) background %d, signal %d\n",
      1e3 * t_cls10, t_cls10 / t_cls3, counts10.nclass0, counts10.nsig);
  // Leaves out the expansion of the box map into pixels, which has its own line above.
  std::printf("gainseg + pixclas (3 x 3)    %8.2f ms\n", 1e3 * (t_gain + t_cls3));

  // Reflections: 17 x 17 records around each spot, frames from the still
  // prediction of the beam that meets the spot's centre.
  Mat3 ed = identity3<float>();
  // Turns a pixel position (x, y, 1) into a laboratory vector towards that pixel; pix2ewald and
  // estint take the same matrix.
  const Mat3 qedsl = px2mm(kQ, kQ, {kOrgx, kOrgy, kF, ed});
  const Vec3 s0{0.0f, 0.0f, 1.0f};
  const int32_t n = 4, ng = (2 * n + 1) * (2 * n + 1);
  // The spot width as an angle seen from the crystal: 1.2 x 0.172 / 200 radians, or about 0.059
  // degrees. The range on the next line is then about 0.50 degrees.
  const float sigma_deg = 1.2f * kQ / kF * 57.29578f;
  const float prange = 6.0f * std::sqrt(2.0f) * sigma_deg;
  const CorrectionTables zero = CorrectionTables::zero(kNx, kNy);
  std::vector<std::vector<HklRecord>> records;
  std::vector<Mat3> frames;
  for (const auto& sp : sc.spots) {
    const int32_t cx = int32_t(std::lround(sp[0])), cy = int32_t(std::lround(sp[1]));
    std::vector<HklRecord> rec;
    for (int32_t y = cy - 8; y <= cy + 8; ++y)
      for (int32_t x = cx - 8; x <= cx + 8; ++x) rec.push_back({1, 1, 1, int16_t(x), int16_t(y)});
    records.push_back(std::move(rec));
    // Uses the unrounded centre, while the records lie around the nearest whole pixel, so the
    // frame follows the true spot position.
    Vec3 l = matvec(qedsl, Vec3{sp[0], sp[1], 1.0f});
    const float len = std::sqrt(dot(l, l));
    for (float& e : l) e /= len;
    // Both beams have unit length here, so their difference is the scattering vector in units of
    // the reciprocal wavelength.
    const Vec3 h{l[0] - s0[0], l[1] - s0[1], l[2] - s0[2]};
    frames.push_back(diffgeo(s0, kQ, kQ, kOrgx, kOrgy, kF, ed, h).frame);
  }
  // Each reflection owns 2 x 81 = 162 consecutive floats, and pix2ewald is given just its own
  // part. addprof relies on the same spacing.
  std::vector<float> slots(records.size() * 2 * ng);
  const double t_p2e = best_seconds(3, [&] {
    for (size_t k = 0; k < records.size(); ++k)
      pix2ewald(records[k], cls, qedsl, frames[k], kNx, sc.image, zero, prange, n,
                std::span<float>(slots).subspan(k * 2 * ng, 2 * ng));
  });
  std::vector<float> avg(2 * ng);
  const ProfileAverage pa = addprof(prange, n, ng, int32_t(records.size()), slots, 0.02f, avg);
  // The profile for the fit is the second half of avg, which starts at ng. The span points into
  // avg, so avg must stay alive and unresized while estint runs.
  const std::span<const float> profile(avg.data() + ng, ng);
  int32_t measured = 0;
  const double t_est = best_seconds(reps, [&] {
    // Reset on every repetition, otherwise the count would add up over all seven.
    measured = 0;
    for (size_t k = 0; k < records.size(); ++k) {
      // prange and n must be those used to build the profile, or the grid points of the fit would
      // not match it.
      const ReflectionIntensity r = estint(records[k], 3.0f, 2.5f, qedsl, frames[k], kNx, sc.image,
                                           sc.dark, zero, prange, pa.w, n, profile, true);
      measured += r.v > 0.0f;
    }
  });
  std::printf("pix2ewald                    %8.2f us per reflection\n",
              1e6 * t_p2e / double(records.size()));
  std::printf("addprof: %d profiles, widths %.4f %.4f deg, correlation %.3f\n", pa.nprof, pa.w[0],
              pa.w[1], pa.w[2]);
  std::printf("estint (289 pixels, 9 x 9)   %8.2f us per reflection (%d of %zu measured)\n",
              1e6 * t_est / double(records.size()), measured, records.size());
  return 0;
}
