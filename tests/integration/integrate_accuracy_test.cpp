// The INTEGRATE job on simulated stills against the simulator's truth:
// intensities (IOBS against the expected photons N in correlation and in
// units of SIGMA; IOBS/Q against J), positions (XOBS, YOBS and XCAL, YCAL
// against where the ray meets the detector, and the same for the geometry
// of KPARM.ZIRP, computed here by the still construction), and each
// image's mosaic width against the simulated one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "integrate_scene.hpp"
#include "job_results.hpp"
#include "support/scratch_dir.hpp"

namespace zirp::test {
namespace {

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const double n = static_cast<double>(a.size());
  double ma = 0, mb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ma += a[i] / n;
    mb += b[i] / n;
  }
  double sab = 0, saa = 0, sbb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  return sab / std::sqrt(saa * sbb);
}

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Where reflection h lands on segment 1 (the detector's axes, at distance
// f along its normal) for the geometry of KPARM.ZIRP: the still
// construction and the ray-plane intersection of
// tests/lib/diffraction_fixture.hpp.
std::optional<std::array<double, 2>> kparm_position(const IntegrationScene& scene, size_t image,
                                                    const TrueReflection& t, double lambda) {
  const IntegrationScene::Geometry& g = scene.kparm[image];
  const V3 a = col(g.basis, 0), b = col(g.basis, 1), c = col(g.basis, 2);
  const double v = dotp(a, crossp(b, c));
  const V3 q =
      add(add(mul(t.h / v, crossp(b, c)), mul(t.k / v, crossp(c, a))), mul(t.l / v, crossp(a, b)));
  const std::optional<StillSpot> spot = still_construction({0.0, 0.0, 1.0 / lambda}, q);
  if (!spot) return std::nullopt;
  const double qx = scene.QX, qy = scene.QY;
  const V3 origin = sub(mul(g.f, scene.en), add(mul(g.orgx * qx, scene.ex), mul(g.orgy * qy, scene.ey)));
  const auto ab = ray_plane(spot->s, origin, scene.ex, scene.ey);
  if (!ab) return std::nullopt;
  return std::array<double, 2>{(*ab)[0] / qx, (*ab)[1] / qy};
}

struct ImageFigures {
  int strong = 0;          // matched records with IOBS/SIGMA >= 10
  double cc_counts = 0;    // of IOBS and N over them
  double cc_full = 0;      // of IOBS/Q and J over them
  double z_sd = 0;         // of (IOBS - k N)/SIGMA, N of 20..2000
  double rms_obs = 0;      // XOBS, YOBS of the strong records
  double rms_cal = 0;      // XCAL, YCAL of all matched records
  double rms_kparm = 0;    // KPARM.ZIRP's positions of segment 1 reflections
  double width_ratio = 0;  // MOS1 + MOS2 |q| over the simulated width, median |q|
};

ImageFigures figures(const IntegrationScene& scene, size_t image, const ImageResult& result,
                     const std::vector<IntegratedReflection>& records) {
  ImageFigures f;
  std::vector<double> iobs, n, iq, j, s_strong, n_mid, i_mid, sig_mid;
  double sq_obs = 0, sq_cal = 0, sq_kparm = 0;
  int matched = 0, kparm_count = 0;
  for (const IntegratedReflection& r : records) {
    const auto it = scene.truth[image].find({r.H, r.K, r.L});
    if (it == scene.truth[image].end()) continue;
    const TrueReflection& t = it->second;
    if (t.frac_valid < 1.0 || !scene.clear_of_untrusted(t.x, t.y)) continue;
    ++matched;
    sq_cal += (r.XCAL - t.x) * (r.XCAL - t.x) + (r.YCAL - t.y) * (r.YCAL - t.y);
    if (t.seg == 1) {
      if (const auto p = kparm_position(scene, image, t, result.geometry.wavelength)) {
        sq_kparm += ((*p)[0] - t.x) * ((*p)[0] - t.x) + ((*p)[1] - t.y) * ((*p)[1] - t.y);
        ++kparm_count;
      }
    }
    if (r.IOBS >= 10.0f * r.SIGMA) {
      iobs.push_back(r.IOBS);
      n.push_back(t.photons);
      iq.push_back(r.IOBS / r.Q);
      j.push_back(t.J);
      s_strong.push_back(1.0 / t.d);
      sq_obs += (r.XOBS - t.x) * (r.XOBS - t.x) + (r.YOBS - t.y) * (r.YOBS - t.y);
    }
    if (t.photons >= 20.0 && t.photons <= 2000.0) {
      n_mid.push_back(t.photons);
      i_mid.push_back(r.IOBS);
      sig_mid.push_back(r.SIGMA);
    }
  }
  f.strong = static_cast<int>(iobs.size());
  if (f.strong < 2 || n_mid.size() < 3 || kparm_count == 0) return f;
  f.cc_counts = correlation(iobs, n);
  f.cc_full = correlation(iq, j);
  f.rms_obs = std::sqrt(sq_obs / f.strong);
  f.rms_cal = std::sqrt(sq_cal / matched);
  f.rms_kparm = std::sqrt(sq_kparm / kparm_count);
  double snn = 0, sin = 0;
  for (size_t i = 0; i < n_mid.size(); ++i) {
    snn += n_mid[i] * n_mid[i];
    sin += n_mid[i] * i_mid[i];
  }
  const double k = sin / snn;
  double m = 0, mm = 0;
  for (size_t i = 0; i < n_mid.size(); ++i) {
    const double z = (i_mid[i] - k * n_mid[i]) / sig_mid[i];
    m += z;
    mm += z * z;
  }
  m /= static_cast<double>(n_mid.size());
  f.z_sd = std::sqrt(mm / static_cast<double>(n_mid.size()) - m * m);
  const double s = median(s_strong);
  f.width_ratio =
      (result.profile[4] + result.profile[5] * s) / (scene.mos1[image] + scene.mos2[image] * s);
  return f;
}

struct Scenario {
  const char* name;
  bool two_segments;
  Perturbation perturbation;
  bool true_mosaicity;  // REFLECTING_RANGE_E.S.D.= set to the simulated values
  bool full_intensity;  // IOBS/Q against J tested too, not KPARM.ZIRP's miss
  // Refinement words in place of the default " BEAM ORIENTATION CELL
  // POSITION", which leaves the detector where KPARM.ZIRP puts it (beam and
  // cell take up its errors); without BEAM and CELL the refinement moves
  // the detector, and its refined distance and origin are held against
  // the truth.
  const char* refine = nullptr;
  double min_cc_full = 0.98;
  // Further simulator options.
  const char* simulator = "";
};

// Three 512 x 512 stills per scenario, integrated by job 1 in this process.
class IntegrateAccuracy : public ::testing::TestWithParam<Scenario> {};

TEST_P(IntegrateAccuracy, MatchesTheSimulatedTruth) {
  const Scenario& sc = GetParam();
  ScratchDir dir(true);
  std::vector<std::string> options = words(
      "--images 3 --detector small --gain 2 --dark 7 --sensor-thickness 0 --background 6 "
      "--blank-fraction 0 --jobs 1 --seed 1");
  if (sc.two_segments) options.push_back("--two-segments");
  for (const std::string& w : words(sc.simulator)) options.push_back(w);
  const IntegrationScene scene(dir.path(), options, sc.perturbation);
  IntegrateInput in = scene.input();
  if (sc.true_mosaicity) {
    in.REFLECTING_RANGE_E_S_D = {static_cast<float>(scene.mos1[0]),
                                 static_cast<float>(scene.mos2[0])};
  }
  if (sc.refine != nullptr) in.REFINE_ZODUVA = sc.refine;
  integrate(in, 1);
  const JobResults res =
      read_job_results(dir.path(), 1, IntegrationScene::kNamlen, static_cast<size_t>(scene.NSEG));
  ASSERT_EQ(res.images.size(), 3u);
  for (size_t i = 0; i < res.images.size(); ++i) {
    SCOPED_TRACE("image " + std::to_string(i + 1));
    const ImageResult& m = res.images[i];
    ASSERT_GT(m.control[0], 0);
    const ImageFigures f = figures(scene, i, m, res.reflections[i]);
    EXPECT_GE(f.strong, 50);
    EXPECT_GE(f.cc_counts, 0.98);
    if (sc.full_intensity) {
      EXPECT_GE(f.cc_full, sc.min_cc_full);
    }
    if (sc.refine != nullptr) {
      EXPECT_NEAR(m.geometry.F, scene.distance, 0.05);
      EXPECT_NEAR(m.geometry.ORGX, scene.orgx, 0.1);
      EXPECT_NEAR(m.geometry.ORGY, scene.orgy, 0.1);
    }
    EXPECT_GE(f.z_sd, 0.8);
    EXPECT_LE(f.z_sd, 1.25);
    EXPECT_LE(f.rms_obs, 0.3);
    EXPECT_LE(f.rms_cal, 0.3);
    if (!sc.full_intensity) {
      EXPECT_GT(f.rms_kparm, 0.3);
    }
    EXPECT_GT(f.width_ratio, 1.0 / 1.5);
    EXPECT_LT(f.width_ratio, 1.5);
    // Every record's own numbers.
    for (const IntegratedReflection& r : res.reflections[i]) {
      EXPECT_TRUE(r.ISEG >= 1 && r.ISEG <= scene.NSEG);
      EXPECT_TRUE(r.POBS >= in.MINPK / 100.0f && r.POBS <= 1.0f);
      EXPECT_GT(r.SIGMA, 0.0f);
      EXPECT_GT(r.Q, 0.0f);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stills, IntegrateAccuracy,
    ::testing::Values(Scenario{"OneSegment", false, Perturbation{}, false, false},
                      Scenario{"TwoSegments", true, Perturbation{}, false, false},
                      Scenario{"TrueMosaicityTurnedCrystal", false,
                               Perturbation{0.05, 0.0, 0.0, 0.0}, true, true},
                      Scenario{"TrueMosaicityDetectorRefined", false, Perturbation{}, true, true,
                               " ORIENTATION POSITION", 0.97},
                      // Each image's detector frame as KPARM.ZIRP gives it,
                      // its X-axis, Y-axis and normal not along x, y, z.
                      Scenario{"TiltedDetector", false, Perturbation{}, false, false, nullptr, 0.98,
                               "--detector-tilt 4 -3"}),
    [](const ::testing::TestParamInfo<Scenario>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace zirp::test
