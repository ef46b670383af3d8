// The window operations of the background table, markspot (with a whole
// label image and with a ring of label rows) and fsmooth, against window
// sums brute-forced over every pixel of each window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "calibration/init_fsmooth.hpp"
#include "calibration/init_markspot.hpp"

namespace zirp {
namespace {

struct Shape {
  int32_t nx, ny, nbx, nby;
};
// Narrow and tall windows, windows as large as the image, one-row windows.
const Shape kShapes[] = {{23, 17, 3, 3}, {30, 12, 1, 4}, {9, 19, 4, 2}, {7, 7, 3, 3},
                         {15, 8, 2, 0}};

// Poisson background of about 40 counts at gain 2 over a dark of 10..20,
// a few strong pixels, invalid (-3) and negative (-1) pixels.
struct NoisyImage {
  std::vector<int32_t> image, dark;
  std::vector<float> gain;
  NoisyImage(const Shape& s, std::mt19937& rng) {
    const size_t n = static_cast<size_t>(s.nx * s.ny);
    std::poisson_distribution<int> counts(20.0);
    std::uniform_int_distribution<int> d(10, 20), pick(0, 30);
    std::uniform_real_distribution<float> g(1.6f, 2.4f);
    for (size_t i = 0; i < n; ++i) {
      dark.push_back(d(rng));
      int v = dark.back() + 2 * counts(rng);
      const int k = pick(rng);
      if (k == 0) v = -3;
      if (k == 1) v = -1;
      if (k == 2) v += 400;
      image.push_back(v);
      gain.push_back(k == 3 ? -1.0f : g(rng));
    }
  }
};

TEST(Markspot, MarksWhereTheWindowRatioExceedsTheGainTimesT) {
  std::mt19937 rng(5);
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(testing::Message() << s.nx << "x" << s.ny << " " << s.nbx << "," << s.nby);
    const NoisyImage r(s, rng);
    std::vector<int32_t> labels(r.image.size(), 99);
    const SpotMarks got = markspot(r.gain, 3.0f, s.nbx, s.nby, s.nx, s.ny, r.dark, r.image, labels);

    const int w = 2 * s.nbx + 1, h = 2 * s.nby + 1;
    const double T = 1.0 + 6.0 / std::sqrt(static_cast<double>(w * h));
    int mbkg = 0, mspot = 0;
    for (int qy = 1; qy <= s.ny; ++qy)
      for (int qx = 1; qx <= s.nx; ++qx) {
        const size_t q = static_cast<size_t>(qy - 1) * s.nx + (qx - 1);
        int32_t expected = r.image[q] == -3 ? -3 : 0;
        // The window ending NBX, NBY past q, cut at the top and left.
        const int x = qx + s.nbx, y = qy + s.nby;
        if (expected == 0 && x <= s.nx && y <= s.ny) {
          double m = 0, s1 = 0, s2 = 0;
          for (int yy = std::max(1, y - h + 1); yy <= y; ++yy)
            for (int xx = std::max(1, x - w + 1); xx <= x; ++xx) {
              const size_t i = static_cast<size_t>(yy - 1) * s.nx + (xx - 1);
              if (r.image[i] < 0) continue;
              const double e = r.image[i] - r.dark[i];
              m += 1;
              s1 += e;
              s2 += e * e;
            }
          if (s1 > 0 && m > 2) {
            const double mu = s1 / m, var = (s2 / m - mu * mu) * m / (m - 1);
            if (r.gain[q] * T < var / mu) expected = static_cast<int32_t>(q + 1);
          }
        }
        EXPECT_EQ(labels[q], expected) << qx << "," << qy;
        mbkg += expected == 0;
        mspot += expected > 0;
      }
    EXPECT_EQ(got.MBKG, mbkg);
    EXPECT_EQ(got.MSPOT, mspot);
    EXPECT_GT(mspot, 0);

    // Row by row with a ring of NBY + 1 label rows, each row's labels taken
    // as soon as they are final: the same labels and counts.
    std::vector<int32_t> ring(static_cast<size_t>((s.nby + 1) * s.nx), 99), taken;
    SpotMarker marker(r.gain, 3.0f, s.nbx, s.nby, s.nx, s.ny, r.dark, r.image, ring);
    ASSERT_TRUE(marker.fits());
    auto take = [&](int32_t q) {
      taken.insert(taken.end(), marker.labels(q), marker.labels(q) + s.nx);
    };
    for (int32_t y = 1; y <= s.ny; ++y) {
      marker.add_row(y);
      if (y > s.nby) take(y - s.nby);
    }
    for (int32_t q = std::max(1, s.ny - s.nby + 1); q <= s.ny; ++q) take(q);
    EXPECT_EQ(taken, labels);
    EXPECT_EQ(marker.marks().MBKG, mbkg);
    EXPECT_EQ(marker.marks().MSPOT, mspot);
  }
}

TEST(Markspot, ImageNarrowerThanAWindowMarksNothing) {
  const Shape s{6, 20, 3, 3};
  std::mt19937 rng(1);
  const NoisyImage r(s, rng);
  std::vector<int32_t> labels(r.image.size(), 99);
  const SpotMarks got = markspot(r.gain, 3.0f, s.nbx, s.nby, s.nx, s.ny, r.dark, r.image, labels);
  EXPECT_EQ(got.MBKG, 0);
  EXPECT_EQ(got.MSPOT, 0);
  EXPECT_EQ(labels, std::vector<int32_t>(labels.size(), 99));
}

// Each pixel takes the mean of the valid values of the complete window
// nearest to it: the window centred on its position clamped to
// NBX + 1..NX - NBX and NBY + 1..NY - NBY.
std::vector<float> brute_smooth(const Shape& s, const std::vector<float>& in) {
  std::vector<float> out = in;
  for (int y = 1; y <= s.ny; ++y)
    for (int x = 1; x <= s.nx; ++x) {
      const size_t p = static_cast<size_t>(y - 1) * s.nx + (x - 1);
      if (in[p] < 0) continue;
      const int cx = std::clamp(x, s.nbx + 1, s.nx - s.nbx);
      const int cy = std::clamp(y, s.nby + 1, s.ny - s.nby);
      double n = 0, sum = 0;
      for (int yy = cy - s.nby; yy <= cy + s.nby; ++yy)
        for (int xx = cx - s.nbx; xx <= cx + s.nbx; ++xx) {
          const float v = in[static_cast<size_t>(yy - 1) * s.nx + (xx - 1)];
          if (v >= 0) {
            n += 1;
            sum += v;
          }
        }
      out[p] = static_cast<float>(sum / n);
    }
  return out;
}

TEST(Fsmooth, MeanOfTheNearestCompleteWindowInPlaceOrNot) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> value(0.0f, 500.0f);
  std::uniform_int_distribution<int> pick(0, 9);
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(testing::Message() << s.nx << "x" << s.ny << " " << s.nbx << "," << s.nby);
    std::vector<float> in(static_cast<size_t>(s.nx * s.ny));
    for (float& v : in) {
      const int k = pick(rng);
      v = k == 0 ? -3.0f : k == 1 ? -1.0f : value(rng);
    }
    const std::vector<float> expected = brute_smooth(s, in);
    std::vector<float> out(in.size(), 0.0f);
    fsmooth(s.nbx, s.nby, s.nx, s.ny, in, out);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], expected[i], 1e-3f) << i;
    std::vector<float> same = in;
    fsmooth(s.nbx, s.nby, s.nx, s.ny, same, same);
    EXPECT_EQ(same, out);
  }
}

TEST(Fsmooth, ThreeByThreeIsOneWindowAndNoWindowCopiesTheInput) {
  const std::vector<float> in = {1, 2, -3, 4, 5, 6, -1, 8, 9};
  std::vector<float> out(9);
  fsmooth(1, 1, 3, 3, in, out);
  const float mean = (1 + 2 + 4 + 5 + 6 + 8 + 9) / 7.0f;
  EXPECT_EQ(out, (std::vector<float>{mean, mean, -3, mean, mean, mean, -1, mean, mean}));
  fsmooth(2, 1, 3, 3, in, out);  // 5 columns do not fit
  EXPECT_EQ(out, in);
}

}  // namespace
}  // namespace zirp
