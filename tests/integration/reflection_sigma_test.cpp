// SIGMA of the integrated records holds 1 % of the intensity besides the
// counting error: SIGMA = sqrt(V + 0.0001 I^2) / P' / t, so SIGMA is never
// below |IOBS| / 100 (V >= 0), and a reflection of N photons, N > 10^5 on a
// background of a few photons, has V / I^2 close to 1/N, so that
// SIGMA / IOBS = sqrt(0.0001 + 1/N): 0.01049 at 10^5 photons, 0.01005 at
// 10^6 (without the 1 % term it would be 0.0032 and 0.001). Two very bright
// simulated stills (gain 1, no overload) against the simulator's expected
// photons.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "integrate_scene.hpp"
#include "job_results.hpp"
#include "support/scratch_dir.hpp"

namespace zirp::test {
namespace {

TEST(ReflectionSigma, HoldsOnePercentOfTheIntensity) {
  ScratchDir dir(true);
  const IntegrationScene scene(
      dir.path(), words("--images 2 --detector small --gain 1 --sensor-thickness 0 --background 6 "
                        "--blank-fraction 0 --jobs 1 --seed 1 --photon-scale 0.05 "
                        "--overload 2000000000"));
  IntegrateInput in = scene.input();
  integrate(in, 1);
  const JobResults res =
      read_job_results(dir.path(), 1, IntegrationScene::kNamlen, static_cast<size_t>(scene.NSEG));
  ASSERT_EQ(res.images.size(), 2u);
  int bright = 0;
  for (size_t i = 0; i < res.images.size(); ++i) {
    ASSERT_GT(res.images[i].control[0], 0);
    for (const IntegratedReflection& r : res.reflections[i]) {
      EXPECT_GE(r.SIGMA, 0.99999f * 0.01f * std::fabs(r.IOBS)) << r.H << " " << r.K << " " << r.L;
      const auto t = scene.truth[i].find({r.H, r.K, r.L});
      if (t == scene.truth[i].end() || t->second.photons < 1e5 || t->second.frac_valid < 1.0 ||
          !scene.clear_of_untrusted(t->second.x, t->second.y))
        continue;
      ++bright;
      const double n = t->second.photons;
      EXPECT_NEAR(r.SIGMA / r.IOBS, std::sqrt(0.0001 + 1.0 / n), 0.0001) << n;
    }
  }
  EXPECT_GE(bright, 50);
}

}  // namespace
}  // namespace zirp::test
