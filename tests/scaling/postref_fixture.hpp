// A scaling job in memory for the post-refinement tests: still images of a
// P2(1)2(1)2(1) crystal (40 x 50 x 60 Angstrom) whose true parameters
// (orientation, beam, cell, mosaicity, scale, B-factor, detector segments)
// are known. Each observation's recorded intensity and spot position are
// those of the still model at the true parameters (lib/still_model.hpp),
// the true full intensity times Q with optional relative noise; the job
// holds perturbed parameters, as an integrated file from imperfect
// indexing would: orientation turned, beam tilted, cell stretched,
// mosaicity off, scale 1 and B 0, and on a two-segment detector the second
// segment shifted and turned. Images, keys and CHOICE are set up as after
// the consistent indexing.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "lib/rotations.hpp"
#include "lib/still_model.hpp"
#include "merging_fixture.hpp"

namespace zirp::test {

struct ScenePlan {
  int32_t images = 12;
  int32_t nseg = 1;
  int32_t max_obs = 500;
  double d_min = 2.0;
  double orient_deg = 0.1, beam_deg = 0.05, cell_rel = 0.003, mosaic_rel = 0.3;
  bool vary_scale = true;  // true scales 0.5-2 and B -4..4
  double noise = 0.0;      // relative noise of IOBS
  double pos_noise_px = 0.0;
  // Second segment as the job holds it, against the truth.
  double seg_shift_mm = 0.0, seg_turn_deg = 0.0;
  Mat3 ed = identity3<float>();
  uint64_t seed = 7;
};

struct Scene {
  ScalingJob job;
  std::vector<Difparm> truth;                 // per image
  std::vector<DetectorSegment> true_segments;
  std::vector<float> true_full;               // per observation
};

inline double true_full_intensity(const Hkl& rep) {
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int32_t v : rep) {
    x ^= static_cast<uint64_t>(static_cast<uint32_t>(v)) + (x << 6) + (x >> 2);
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
  }
  return 200.0 + 2000.0 * static_cast<double>(x >> 11) / 9007199254740992.0;
}

inline Mat3 random_turn(std::mt19937_64& rng, double deg) {
  std::normal_distribution<double> n(0.0, 1.0);
  DVec3 axis{n(rng), n(rng), n(rng)};
  const DMat3 r = drotmat(axis, deg);
  Mat3 f{};
  for (size_t i = 0; i < 9; ++i) f[i] = static_cast<float>(r[i]);
  return f;
}

inline Scene make_scene(const ScenePlan& s) {
  Scene sc;
  ScalingJob& job = sc.job;
  make_crystal(job, 19, Cell{40, 50, 60, 90, 90, 90}, 30.0f, static_cast<float>(s.d_min));
  job.par.QX = job.par.QY = 0.172f;
  job.par.NSEG = s.nseg;
  job.par.NX = job.par.NY = 1000;
  job.par.NFILES = 1;
  job.par.NIMGTOT = s.images;
  job.par.SEGMENT.clear();
  job.files.assign(1, InputFileData{});
  InputFileData& file = job.files[0];
  file.image_count = s.images;
  file.FRACTION_OF_POLARIZATION = 0.99f;
  file.POLARIZATION_PLANE_NORMAL = {0.0f, 1.0f, 0.0f};
  file.ED = s.ed;
  sc.true_segments.assign(static_cast<size_t>(s.nseg), DetectorSegment{});
  for (int32_t k = 0; k < s.nseg; ++k)
    job.par.SEGMENT.push_back({1 + 1000 * k / s.nseg, 1000 * (k + 1) / s.nseg, 1, 1000});
  file.segments = sc.true_segments;
  if (s.nseg > 1) {
    // The second segment as held: turned about its pixel (0, 0) and shifted.
    std::mt19937_64 r2(s.seed + 99);
    DetectorSegment& g = file.segments[1];
    const Mat3 turn = random_turn(r2, s.seg_turn_deg);
    g.eds = matmul(turn, g.eds);
    const Vec3 shift{static_cast<float>(s.seg_shift_mm * 0.6), static_cast<float>(-s.seg_shift_mm * 0.8), 0.0f};
    // P = 0 for the true segment; P' = shift.
    g.orgxs = -dot(shift, column(g.eds, 0)) / job.par.QX;
    g.orgys = -dot(shift, column(g.eds, 1)) / job.par.QY;
    g.fs = dot(shift, column(g.eds, 2));
  }

  std::mt19937_64 rng(s.seed);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  std::normal_distribution<double> gauss(0.0, 1.0);
  const float qx = job.par.QX;
  struct Pending {
    ObservedIndices h;
    ObservationRecord r;
    float full;
  };
  std::vector<std::vector<Pending>> per_image(static_cast<size_t>(s.images));
  const float dist = 120.0f, orgx = 500.0f, orgy = 500.0f;
  for (int32_t i = 0; i < s.images; ++i) {
    Difparm d{};
    const float lambda = 1.0f;
    const Vec3 beam = matvec(s.ed, Vec3{0.0f, 0.0f, 1.0f});
    for (size_t c = 0; c < 3; ++c) d[c] = beam[c] / lambda;
    const Mat3 orient = random_turn(rng, 360.0 * u01(rng));
    const std::array<Vec3, 3> cellv{Vec3{40, 0, 0}, Vec3{0, 50, 0}, Vec3{0, 0, 60}};
    for (int v = 0; v < 3; ++v) {
      const Vec3 a = matvec(orient, cellv[static_cast<size_t>(v)]);
      for (size_t c = 0; c < 3; ++c) d[static_cast<size_t>(DifparmLayout::basis + 3 * v) + c] = a[c];
    }
    d[DifparmLayout::mosaicity] = 2.0e-3f;
    d[DifparmLayout::mosaicity + 1] = 0.0f;
    d[DifparmLayout::scale] = s.vary_scale ? static_cast<float>(std::exp(std::log(0.5) + u01(rng) * std::log(4.0))) : 1.0f;
    d[DifparmLayout::bfactor] = s.vary_scale ? static_cast<float>(-4.0 + 8.0 * u01(rng)) : 0.0f;
    sc.truth.push_back(d);

    ImageParameters& im = job.images.emplace_back();
    im.name = "img_" + std::to_string(i + 1) + ".cbf";
    im.ORGX = orgx;
    im.ORGY = orgy;
    im.F = dist;
    im.ED = s.ed;
    // Held parameters: perturbed.
    Difparm h = d;
    const Mat3 tilt = random_turn(rng, s.beam_deg);
    const Vec3 b2 = matvec(tilt, Vec3{d[0], d[1], d[2]});
    for (size_t c = 0; c < 3; ++c) h[c] = b2[c];
    const Mat3 turn = random_turn(rng, s.orient_deg);
    for (int v = 0; v < 3; ++v) {
      const Vec3 a = matvec(turn, basis_vector(d, v));
      for (size_t c = 0; c < 3; ++c)
        h[static_cast<size_t>(DifparmLayout::basis + 3 * v) + c] = a[c] * static_cast<float>(1.0 + s.cell_rel);
    }
    h[DifparmLayout::mosaicity] = static_cast<float>(2.0e-3 * (1.0 + s.mosaic_rel));
    h[DifparmLayout::scale] = 1.0f;
    h[DifparmLayout::bfactor] = 0.0f;
    im.DIFPARM = h;

    std::vector<double> p(static_cast<size_t>(PredparmLayout::size_of(s.nseg)));
    if (setparm(file.FRACTION_OF_POLARIZATION, file.POLARIZATION_PLANE_NORMAL, d, qx, qx, {orgx, orgy, dist, s.ed},
                sc.true_segments, p) != 0)
      continue;
    const int32_t hmax = static_cast<int32_t>(40 / s.d_min), kmax = static_cast<int32_t>(50 / s.d_min),
                  lmax = static_cast<int32_t>(60 / s.d_min);
    std::array<double, 3> der{};
    StillPrediction pred;
    for (int32_t hh = -hmax; hh <= hmax; ++hh)
      for (int32_t kk = -kmax; kk <= kmax; ++kk)
        for (int32_t ll = -lmax; ll <= lmax; ++ll) {
          if (per_image[static_cast<size_t>(i)].size() >= static_cast<size_t>(s.max_obs)) continue;
          const Hkl hkl{hh, kk, ll};
          if (reflection_number(job, hkl) <= 0) continue;
          for (int32_t seg = 1; seg <= s.nseg; ++seg) {
            if (refi_grad({double(hh), double(kk), double(ll)}, seg, -1, p, RefPrep{}, 1, der, pred) != 0) continue;
            if (pred.pfrac < 0.3) continue;
            const double x = der[0] / qx, y = der[1] / qx;
            const auto& r = job.par.SEGMENT[static_cast<size_t>(seg - 1)];
            if (x < r[0] - 1 || x >= r[1] || y < 0 || y >= 1000) continue;
            const Hklw w = usym(job.crystal.operators(), hkl);
            const double full = true_full_intensity({w[0], w[1], w[2]});
            const double iobs = full * der[2] * (1.0 + s.noise * gauss(rng));
            Pending pd;
            pd.h = {static_cast<int16_t>(hh), static_cast<int16_t>(kk), static_cast<int16_t>(ll), static_cast<int16_t>(seg)};
            pd.r = {static_cast<float>(iobs), static_cast<float>(0.02 * std::fabs(iobs) + 0.5), 1.0f,
                    static_cast<float>(x + s.pos_noise_px * gauss(rng)), static_cast<float>(y + s.pos_noise_px * gauss(rng)),
                    static_cast<float>(x), static_cast<float>(y), static_cast<float>(der[2])};
            pd.full = static_cast<float>(full);
            per_image[static_cast<size_t>(i)].push_back(pd);
          }
        }
  }
  size_t total = 0;
  for (const auto& v : per_image) total += v.size();
  job.obs.allocate(static_cast<int32_t>(total));
  job.alt.assign(static_cast<size_t>(s.images), AlternativeIndexings{});
  int32_t o = 0;
  for (int32_t i = 0; i < s.images; ++i) {
    ImageParameters& im = job.images[static_cast<size_t>(i)];
    im.obs_offset = o;
    for (const Pending& pd : per_image[static_cast<size_t>(i)]) {
      job.obs.indices[static_cast<size_t>(o)] = pd.h;
      job.obs.records[static_cast<size_t>(o)] = pd.r;
      job.obs.image_code[static_cast<size_t>(o)] = i + 1;
      sc.true_full.push_back(pd.full);
      ++o;
    }
    im.obs_count = o - im.obs_offset;
    job.alt[static_cast<size_t>(i)].NALT = 1;
    job.alt[static_cast<size_t>(i)].CHOICE = 1;
  }
  job.obs.count = o;
  job.okeys.chosen = numbers_as_given(job);
  job.reference.intensity.assign(static_cast<size_t>(job.keys.NSLOT), 0.0f);
  job.reference.sigma.assign(static_cast<size_t>(job.keys.NSLOT), 0.0f);
  job.reference.NREF = 0;
  return sc;
}

// The exact reference (true full intensities) as an external one.
inline void use_true_reference(Scene& sc) {
  ScalingJob& job = sc.job;
  int32_t n = 0;
  for (size_t o = 0; o < job.okeys.chosen.size(); ++o) {
    const int32_t u = job.okeys.chosen[o];
    if (u <= 0) continue;
    job.reference.intensity[static_cast<size_t>(u - 1)] = sc.true_full[o];
    if (job.reference.sigma[static_cast<size_t>(u - 1)] == 0.0f) ++n;
    job.reference.sigma[static_cast<size_t>(u - 1)] = 0.02f * sc.true_full[o] + 1.0f;
  }
  job.reference.NREF = n;
}

// Angle (degrees) of the rotation between the orientations of two
// DIFPARM records, from the half sum of the cross products of their unit
// axes (exact to first order, no loss near zero).
inline double orientation_error_deg(const Difparm& a, const Difparm& b) {
  double w[3] = {0, 0, 0};
  for (int v = 0; v < 3; ++v) {
    const Vec3 x = basis_vector(a, v), y = basis_vector(b, v);
    const double nx = std::sqrt(double(dot(x, x))), ny = std::sqrt(double(dot(y, y)));
    const double xs[3] = {x[0] / nx, x[1] / nx, x[2] / nx}, ys[3] = {y[0] / ny, y[1] / ny, y[2] / ny};
    w[0] += 0.5 * (xs[1] * ys[2] - xs[2] * ys[1]);
    w[1] += 0.5 * (xs[2] * ys[0] - xs[0] * ys[2]);
    w[2] += 0.5 * (xs[0] * ys[1] - xs[1] * ys[0]);
  }
  return std::asin(std::min(1.0, std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]))) * 180.0 / M_PI;
}

}  // namespace zirp::test
