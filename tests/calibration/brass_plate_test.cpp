// The pieces of the brass-plate calibration on their own: the spot search
// and the dropping of close spots, the radial correction, the grid indices
// of a spanning tree and the grid fit.
#include "calibration/brass_plate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "brass_plate_image.hpp"

namespace zirp {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Twelve blobs of distinct strengths on a flat floor: the list keeps the
// strongest MXHOLE, strongest first, at the blobs' centres.
TEST(BrassSpots, StrongestCandidatesKeptInOrder) {
  constexpr int32_t nx = 160, ny = 120;
  std::vector<double> img(static_cast<size_t>(nx) * ny, 50.0);
  struct Blob {
    double x, y, peak;
  };
  std::vector<Blob> blobs;
  for (int i = 0; i < 12; ++i) {
    // Scattered order of strengths, so that replacements happen.
    const double peak = 1000.0 + 137.0 * ((i * 5) % 12);
    blobs.push_back({20.3 + 35.0 * (i % 4), 20.6 + 35.0 * (i / 4), peak});
    test::add_gaussian(img, nx, ny, blobs.back().x, blobs.back().y, peak, 1.4);
  }
  std::vector<int32_t> pixels(img.size());
  for (size_t i = 0; i < img.size(); ++i) pixels[i] = static_cast<int32_t>(std::lround(img[i]));
  std::vector<Blob> by_strength = blobs;
  std::sort(by_strength.begin(), by_strength.end(),
            [](const Blob& a, const Blob& b) { return a.peak > b.peak; });

  for (const int32_t mxhole : {1, 5, 11, 12, 40}) {
    SCOPED_TRACE(mxhole);
    std::vector<BrassSpot> spots;
    const int32_t n = brass_candidates(pixels, nx, ny, 60, mxhole, spots);
    ASSERT_EQ(n, std::min(mxhole, 12));
    ASSERT_EQ(spots.size(), static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
      EXPECT_NEAR(spots[k].x, by_strength[k].x, 0.05) << k;
      EXPECT_NEAR(spots[k].y, by_strength[k].y, 0.05) << k;
      if (k > 0) {
        EXPECT_GT(spots[k - 1].weight, spots[k].weight);
      }
    }
  }
  std::vector<BrassSpot> spots;
  EXPECT_EQ(brass_candidates(pixels, nx, ny, 60, 0, spots), -1);
  EXPECT_EQ(brass_candidates(pixels, 8, 8, 60, 10, spots), -1);
  // A flat plateau: every pixel of it is as high as its window.
  std::vector<int32_t> flat(static_cast<size_t>(20) * 20, 10);
  for (int y = 9; y <= 11; ++y)
    for (int x = 9; x <= 10; ++x) flat[static_cast<size_t>(y - 1) * 20 + (x - 1)] = 500;
  EXPECT_EQ(brass_candidates(flat, 20, 20, 20, 100, spots), 6);
}

// A spot is compared only with the spots kept before it.
TEST(BrassSpots, CloseSpotsAgainstKeptOnes) {
  std::vector<BrassSpot> spots = {
      {100.0f, 100.0f, 9.0f}, {112.0f, 100.0f, 8.0f},  // 0.6 h from the first
      {114.0f, 100.0f, 7.0f},                         // 0.7 h from the first
      {100.0f, 113.0f, 6.0f},                         // exactly 0.65 h
      {300.0f, 300.0f, 5.0f}};
  drop_close_spots(spots, 0.65f * 20.0f);
  ASSERT_EQ(spots.size(), 4u);
  EXPECT_EQ(spots[1].x, 114.0f);
  EXPECT_EQ(spots[2].y, 113.0f);
  EXPECT_EQ(spots[3].x, 300.0f);
}

// A grid turned by 2 degrees, each spot moved by up to 0.04 h, a tenth of
// the spots missing: the tree gives every spot its true indices.
TEST(BrassIndex, JitteredGridWithMissingHoles) {
  const float h = 15.0f;
  const double a = 2.0 * kPi / 180.0;
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> jitter(-0.04 * h, 0.04 * h);
  std::uniform_real_distribution<double> keep(0.0, 1.0);
  std::vector<Point2> p;
  std::vector<GridIndex> truth;
  for (int iy = -9; iy <= 8; ++iy)
    for (int ix = -11; ix <= 12; ++ix) {
      if (keep(rng) < 0.1) continue;
      p.push_back({static_cast<float>(h * (std::cos(a) * ix - std::sin(a) * iy) + jitter(rng) + 3.0),
                   static_cast<float>(h * (std::sin(a) * ix + std::cos(a) * iy) + jitter(rng) - 2.0)});
      truth.push_back({ix, iy});
    }
  // The root (last) gets the indices it has in truth.
  std::vector<GridIndex> index;
  const float g = 1.0f / h;
  ASSERT_EQ(calidx(p, {g, 0, 0, g}, 0.1f, 1.0f, truth.back().ix, truth.back().iy, index), 0);
  ASSERT_EQ(index.size(), truth.size());
  int wrong = 0;
  for (size_t i = 0; i < truth.size(); ++i)
    wrong += index[i].ix != truth[i].ix || index[i].iy != truth[i].iy;
  EXPECT_EQ(wrong, 0);
}

TEST(BrassIndex, Statuses) {
  std::vector<GridIndex> index;
  const std::array<float, 4> M{0.1f, 0, 0, 0.1f};
  EXPECT_EQ(calidx(std::vector<Point2>{}, M, 0.1f, 1.0f, 0, 0, index), kCalidxCount);
  EXPECT_EQ(calidx(std::vector<Point2>{{1, 2}}, M, 0.1f, 1.0f, 0, 0, index), kCalidxCount);
  EXPECT_EQ(calidx(std::vector<Point2>(32768, Point2{0, 0}), M, 0.1f, 1.0f, 0, 0, index),
            kCalidxCount);
  // The root is the last spot; the other one lies one step beyond it in x.
  const std::vector<Point2> two = {{10, 0}, {0, 0}};
  ASSERT_EQ(calidx(two, M, 0.1f, 1.0f, 5, -7, index), 0);
  EXPECT_EQ(index[1].ix, 5);
  EXPECT_EQ(index[1].iy, -7);
  EXPECT_EQ(index[0].ix, 6);
  EXPECT_EQ(index[0].iy, -7);
  // Indices that leave 32 bits.
  EXPECT_EQ(calidx(two, M, 0.1f, 1.0f, 2147483647, 0, index), kCalidxRange);
  EXPECT_EQ(calidx(two, M, 0.1f, 1.0f, int64_t{1} << 40, 0, index), kCalidxRange);
  EXPECT_EQ(calidx(two, {1e30f, 0, 0, 1e30f}, 0.1f, 1.0f, 0, 0, index), kCalidxRange);
}

// Positions moved radially so that x f = ideal with f = 1 + c0 (x^2 + y^2):
// the best trial lies within one trial step of c0, and the corrected
// positions lie on the grid.
TEST(BrassDistort, FindsAPlantedParabolicCoefficient) {
  const float h = 18.0f;
  for (const double c0 : {6.3e-8, -1.1e-7, 0.0}) {
    SCOPED_TRACE(c0);
    std::vector<Point2> p;
    std::vector<Point2> ideal;
    for (int iy = -14; iy <= 14; ++iy)
      for (int ix = -14; ix <= 14; ++ix) {
        const double X = h * ix, Y = h * iy;
        // Solve x (1 + c0 |x|^2) = X along the ray by fixed-point steps.
        double s = 1.0;
        for (int it = 0; it < 50; ++it) s = 1.0 / (1.0 + c0 * s * s * (X * X + Y * Y));
        p.push_back({static_cast<float>(X * s), static_cast<float>(Y * s)});
        ideal.push_back({static_cast<float>(X), static_cast<float>(Y)});
      }
    double r2 = 0;
    for (const Point2& q : p) r2 = std::max(r2, double(q[0]) * q[0] + double(q[1]) * q[1]);
    const RadialCorrection rc = distort(h, p);
    EXPECT_LE(std::fabs(rc.c - c0), 1.0 / (200.0 * r2) + 1e-12);
    EXPECT_LT(rc.s, 0.05);
    double worst = 0;
    for (size_t i = 0; i < p.size(); ++i)
      worst = std::max({worst, std::fabs(double(p[i][0]) - ideal[i][0]),
                        std::fabs(double(p[i][1]) - ideal[i][1])});
    EXPECT_LT(worst, 0.2 * h);
  }
  // Nothing to do: fewer than two spots, no pitch, every spot at the origin.
  std::vector<Point2> one = {{5, 6}};
  EXPECT_EQ(distort(h, one).c, 0.0f);
  EXPECT_EQ(one[0], (Point2{5, 6}));
  std::vector<Point2> two = {{5, 6}, {30, 6}};
  EXPECT_EQ(distort(0.0f, two).c, 0.0f);
  EXPECT_EQ(two[1], (Point2{30, 6}));
  std::vector<Point2> zero = {{0, 0}, {0, 0}};
  EXPECT_EQ(distort(h, zero).c, 0.0f);
  // Pairs farther apart than 3h in x or y do not count: the score is 0 for
  // every trial and the last trial wins.
  std::vector<Point2> far = {{0, 0}, {100, 0}};
  const RadialCorrection rc = distort(10.0f, far);
  EXPECT_FLOAT_EQ(rc.c, 50.0f / (200.0f * 10000.0f));
  EXPECT_FLOAT_EQ(rc.s, 1.0f);
}

TEST(BrassFit, GridFits) {
  const float orgx = 200.0f, orgy = 150.0f, h = 20.0f;
  struct Case {
    const char* what;
    double pitch, angle;  // of the observed grid
    float Lr, theta, rms;  // expected; rms -1: no grid
  };
  // Observed pitch 22 with the given 20: every spot's correction is
  // -(p - org)/11, whose rms over the grid is computed below.
  const Case cases[] = {
      {"exact", 20.0, 0.0, 20.0f, 0.0f, 0.0f},
      {"turned by 90 degrees", 20.0, 90.0, 20.0f, 90.0f, 0.0f},
      {"pitch 22", 22.0, 0.0, 22.0f, 0.0f, -2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<AcceptedSpot> spots;
    double sum = 0;
    const double ca = std::cos(c.angle * kPi / 180.0), sa = std::sin(c.angle * kPi / 180.0);
    for (int iy = -3; iy <= 3; ++iy)
      for (int ix = -4; ix <= 4; ++ix) {
        const double dx = c.pitch * (ca * ix - sa * iy) + 10.0;  // grid point (0, 0) at +10, -20
        const double dy = c.pitch * (sa * ix + ca * iy) - 20.0;
        spots.push_back({ix, iy, static_cast<int32_t>(std::lround(10 * (orgx + dx))),
                         static_cast<int32_t>(std::lround(10 * (orgy + dy))), 100});
        sum += (dx * dx + dy * dy) * (2.0 / 22.0) * (2.0 / 22.0);
      }
    const GridFit fit = mvbrass(spots, orgx, orgy, h);
    EXPECT_NEAR(fit.Lr, c.Lr, 1e-4);
    EXPECT_NEAR(fit.theta, c.theta, 1e-4);
    EXPECT_EQ(fit.c, 0.0f);
    const double rms = c.rms >= 0 ? c.rms : std::sqrt(sum / spots.size());
    EXPECT_NEAR(fit.rms, rms, 1e-4);
    ASSERT_EQ(fit.correction.size(), spots.size());
    for (size_t k = 0; k < spots.size(); ++k) {
      // ideal - observed, and ideal on the grid of pitch h about the origin
      const double ox = spots[k].x10 / 10.0 - orgx, oy = spots[k].y10 / 10.0 - orgy;
      EXPECT_NEAR(fit.correction[k][0], ox * (h / c.pitch) - ox, 2e-4);
      EXPECT_NEAR(fit.correction[k][1], oy * (h / c.pitch) - oy, 2e-4);
      EXPECT_NEAR(fit.ideal[k][0], orgx + ox * (h / c.pitch), 2e-4);
    }
  }
  // No spot, or every spot at the origin: no grid.
  EXPECT_EQ(mvbrass({}, orgx, orgy, h).rms, -1.0f);
  const std::vector<AcceptedSpot> at_origin = {{0, 0, 2000, 1500, 1}, {1, 0, 2000, 1500, 1}};
  const GridFit none = mvbrass(at_origin, orgx, orgy, h);
  EXPECT_EQ(none.rms, -1.0f);
  EXPECT_EQ(none.correction[1], (Point2{0.0f, 0.0f}));
}

}  // namespace
}  // namespace zirp
