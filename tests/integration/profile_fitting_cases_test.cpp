// Profile fitting on cases worked by hand: which box pixels make up the
// background list (those where the interpolated profile is at most 0.04),
// and the variance of a fitted intensity, T / S3 + VB (S4 / S3)^2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "integration/profile_fitting.hpp"
#include "planted_reflection.hpp"

namespace zirp {
namespace {

// A profile of one value everywhere interpolates to that value at every box
// pixel, so the background list holds every box pixel or none. With none
// the reflection cannot be measured (fewer than 6 background values): no
// background pixel, no intensity, no variance, only the largest pixel.
TEST(EstintCases, BackgroundListHoldsThePixelsWhereTheProfileIsAtMostFourHundredths) {
  // 400 photons on 5 photons of background per pixel; gain 1, dark 15.
  const test::Planted p({80.3, 70.6, 400.0, 0.08, 0.07, 0.3}, 5.0);
  const CorrectionTables zero = CorrectionTables::zero(p.d.nx, p.d.ny);
  const int32_t n = 4;
  const float prange = static_cast<float>(4.0 * std::hypot(0.08, 0.07));
  int32_t peak = 0;
  for (const HklRecord& r : p.records)
    peak = std::max(peak, p.image[static_cast<size_t>(r[3] - 1 + p.d.nx * (r[4] - 1))]);

  struct Row {
    float profile;  // the value at every grid point
    bool listed;    // the box pixels are background candidates
  };
  const Row rows[] = {{0.02f, true}, {0.039f, true}, {0.041f, false}, {0.39f, false}, {0.6f, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.profile);
    const std::vector<float> profile(static_cast<size_t>((2 * n + 1) * (2 * n + 1)), row.profile);
    const ReflectionIntensity e = estint(p.records, 3.0f, 1.0f, p.d.qedsl(), p.frame, p.d.nx,
                                         p.image, p.dark, zero, prange, {0.08f, 0.07f, 0.3f}, n,
                                         profile, true);
    EXPECT_EQ(e.maxc, peak);
    if (row.listed) {
      // The spot's pixels fall outside the background range of bkgdom.
      EXPECT_GT(e.nbused, 6);
      EXPECT_GT(e.v, 0.0f);
    } else {
      EXPECT_EQ(e.nbused, 0);
      EXPECT_EQ(e.i, 0.0f);
      EXPECT_EQ(e.v, 0.0f);
      EXPECT_EQ(e.pobs, 0.0f);
    }
  }
}

TEST(SummationCases, FittedVarianceWorkedByHand) {
  // Two pixels, F = 0.25 and 0.75 (POBS = 1, so f = F), background 40
  // under both, data exactly B + 40 f: D = 50 and 70. The plain sum is 40,
  // and every pass of the fit returns I = 40, since S2 = sum 40 f q = 40 S3.
  // With Ip = 40:  q1 = 0.25 / (10 + 40) = 7/1400,  q2 = 0.75 / (30 + 40) = 15/1400;
  //   S3 = 0.25 q1 + 0.75 q2 = (1.75 + 11.25)/1400 = 13/1400,
  //   S4 = q1 + q2 = 22/1400,  S4/S3 = 22/13.
  // T = 1, BMEAN = 40, NBUSED = 4: VB = 40 x 1 / 4 = 10.
  // V = T/S3 + VB (S4/S3)^2 = 1400/13 + 10 x 484/169 = (18200 + 4840)/169 = 23040/169.
  std::vector<BoxPixel> box(2);
  box[0].d = 50.0, box[0].f = 0.25f;
  box[1].d = 70.0, box[1].f = 0.75f;
  const std::vector<double> b = {40.0, 40.0};
  const SummationResult s = summation(true, box, b, 40.0, 4, 1.0f);
  EXPECT_FLOAT_EQ(s.pobs, 1.0f);
  EXPECT_NEAR(s.i, 40.0, 1e-4);
  EXPECT_NEAR(s.v, 23040.0 / 169.0, 1e-3);
  // RES = 0 (the data are the model); SPR = (10 - 20)^2 + (30 - 20)^2.
  EXPECT_NEAR(s.res, 0.0, 1e-8);
  EXPECT_NEAR(s.spr, 200.0, 1e-4);
}

}  // namespace
}  // namespace zirp
