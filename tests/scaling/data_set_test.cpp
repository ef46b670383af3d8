// Data set assembly: the beam and detector-origin consensus of a file's
// images, the median cell, planted outliers and a stretched cell in a
// simulated data set set aside and listed, and the image blocks of the
// parallel loops.
#include "scaling/data_set.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "engine_setup.hpp"

namespace zirp {
namespace {

// Fills only the first three DIFPARM values, the incident wave vector of length 1/lambda. A
// wavelength of 2 halves that vector without turning it.
ImageParameters image_with_beam(const Vec3& unit_beam, float lambda) {
  ImageParameters im;
  for (size_t c = 0; c < 3; ++c) im.DIFPARM[c] = unit_beam[c] / lambda;
  return im;
}

TEST(DataSet, BeamConsensus) {
  // Three images: their mean direction, none set aside whatever the spread.
  std::vector<ImageParameters> three{image_with_beam({0.0f, 0.0f, 1.0f}, 1.0f),
                                     image_with_beam({0.6f, 0.0f, 0.8f}, 1.0f),
                                     image_with_beam({0.0f, 0.0f, 1.0f}, 2.0f)};
  std::vector<AlternativeIndexings> state(3);
  const Vec3 mean = check_beam(three, 1e-4f, state);
  // Longer wave vectors weigh more in the mean: z adds up to 1.0 + 0.8 + 0.5 = 2.3, the last term
  // from the image of wavelength 2. Averaging unit vectors would give 2.8 and fail here.
  const float len = std::sqrt(0.6f * 0.6f + 2.3f * 2.3f);
  EXPECT_NEAR(mean[0], 0.6f / len, 1e-6);
  EXPECT_NEAR(mean[2], 2.3f / len, 1e-6);
  for (const AlternativeIndexings& s : state) EXPECT_EQ(s.NALT, 0);

  // Four images: the one tilted by exactly the tolerance is set aside, one
  // closer by a hair is not.
  const float t = 0.01f;
  const Vec3 tilted{std::sin(t), 0.0f, std::cos(t)};
  std::vector<ImageParameters> four(3, image_with_beam({0.0f, 0.0f, 1.0f}, 1.0f));
  four.push_back(image_with_beam(tilted, 1.0f));
  const float len4 = std::sqrt(dot(tilted, tilted));
  const Vec3 u{tilted[0] / len4, tilted[1] / len4, tilted[2] / len4};
  // The tolerance is held against the chord between unit vectors, not the angle t. The chord is
  // computed in float from the renormalised vector because the equality case below depends on the
  // last bit.
  const Vec3 d{u[0], u[1], u[2] - 1.0f};
  const float distance = std::sqrt(dot(d, d));
  std::vector<AlternativeIndexings> s4(4);
  // The result is exactly the z axis, so the tilted image does not pull the consensus as a plain
  // mean would.
  EXPECT_EQ(check_beam(four, distance, s4), (Vec3{0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(s4[3].NALT, -1);
  EXPECT_EQ(s4[0].NALT, 0);
  // Image 4 still carries -1 from the previous call, so the 0 below also requires check_beam to
  // clear its earlier mark.
  check_beam(four, std::nextafter(distance, 1.0f), s4);
  EXPECT_EQ(s4[3].NALT, 0);
}

TEST(DataSet, OriginConsensus) {
  std::vector<ImageParameters> images(5);
  const float orgx[5] = {1000.0f, 1000.2f, 999.8f, 1000.1f, 1010.0f};
  for (size_t i = 0; i < 5; ++i) {
    images[i].ORGX = orgx[i];
    images[i].ORGY = 500.0f;
    images[i].F = 150.0f;
  }
  std::vector<AlternativeIndexings> state(5);
  const OriginConsensus c = check_org(images, state);
  // Sorted, the middle of 999.8, 1000.0, 1000.1, 1000.2 and 1010.0 is 1000.1. The absolute
  // deviations 0, 0.1, 0.1, 0.3 and 9.9 have the median 0.1, which 1.4826 scales to a standard
  // deviation for normally distributed values.
  EXPECT_FLOAT_EQ(c.median[0], 1000.1f);
  EXPECT_NEAR(c.spread[0], 1.4826f * 0.1f, 1e-4);
  // Equal ORGY values give a spread of zero, and images that do not deviate must still pass.
  EXPECT_EQ(c.spread[1], 0.0f);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(state[i].NALT, 0);
  EXPECT_EQ(state[4].NALT, -2);
  // Images already set aside take no part.
  state.assign(5, AlternativeIndexings{});
  state[4].NALT = -1;
  // Four values remain, and the lower of the two middle ones is taken, not their mean of 1000.05.
  EXPECT_FLOAT_EQ(check_org(images, state).median[0], 1000.0f);
}

TEST(DataSet, MedianCell) {
  const std::vector<Cell> cells{{10, 20, 30, 90, 90, 90}, {12, 22, 32, 90, 90, 90},
                                {11, 24, 31, 90, 90, 90}, {13, 21, 33, 90, 90, 90},
                                {50, 50, 50, 90, 90, 90}};
  std::vector<AlternativeIndexings> state(5);
  // No image has a positive NALT yet, so no cell counts.
  EXPECT_EQ(medcell(cells, state), Cell{});
  state[1].NALT = 1;
  EXPECT_EQ(medcell(cells, state), cells[1]);
  state[0].NALT = 2;
  // Two cells are averaged: a = (10 + 12) / 2 = 11.
  EXPECT_EQ(medcell(cells, state), (Cell{11, 21, 31, 90, 90, 90}));
  // Each constant is ranked on its own, so the result need not be any one image's cell: 11 comes
  // from the third cell, 21 from the fourth.
  for (auto& s : state) s.NALT = 1;
  // Five images: the second smallest of each constant.
  EXPECT_EQ(medcell(cells, state), (Cell{11, 21, 31, 90, 90, 90}));
}

TEST(DataSet, PlantedOutliersAreSetAsideAndListed) {
  test::ScratchDir dir(true);
  test::DataSetPlan plan = test::small_plan(12, 40, 31);
  // Plan indices count from 0 but IMAGE# counts from 1, so 3, 7 and 9 are listed as 4, 8 and 10.
  plan.beam_outliers = {3};
  plan.origin_outliers = {7};
  plan.stretched_images = {9};
  ASSERT_TRUE(test::write_integrate_hkl("a.hkl", test::generate_data_set(plan)));
  test::write_file("PENWORT.INP", test::penwort_inp({"a.hkl"}));
  ScalingJob job;
  test::load_job(job);
  job.listing.close();
  for (int32_t i = 0; i < 12; ++i) {
    const int32_t expected = i == 3 ? -1 : i == 7 ? -2 : i == 9 ? 0 : 2;
    EXPECT_EQ(job.alt[static_cast<size_t>(i)].NALT, expected) << i;
  }
  // The two outliers are left out first (12 - 2 = 10). The stretched image is still among these
  // ten and is then counted as a bad cell, not as an ignored image.
  EXPECT_EQ(job.crystal.cell_images, 10);
  EXPECT_EQ(job.crystal.bad_cell_images, 1);
  EXPECT_NEAR(job.crystal.median_cell[0], 79.1f, 0.01f);
  EXPECT_NEAR(job.crystal.median_cell[2], 38.0f, 0.01f);
  const std::vector<std::string> lp = test::lines_of(test::read_file("PENWORT.LP"));
  auto follows = [&](const std::string& header, const std::string& row_start) {
    const auto at = std::find(lp.begin(), lp.end(), header);
    return at != lp.end() && at + 1 != lp.end() && (at + 1)->rfind(row_start, 0) == 0;
  };
  EXPECT_TRUE(follows("  IMAGE#    INCIDENT BEAM DIRECTION      IMAGE NAME", "       4  0.017"));
  EXPECT_TRUE(follows("  IMAGE#   ORGX   ORGY  DETECTOR_DISTANCE IMAGE NAME", "       8   747.5"));
  EXPECT_TRUE(follows(" IMAGE#           CELL PARAMETERS              IMAGE NAME", "     10   83.1   83.1   39.9"));
  EXPECT_NE(std::find(lp.begin(), lp.end(),
                      " NUMBER OF IGNORED IMAGES (OUTLIERS)             2"),
            lp.end());
}

TEST(DataSet, ImageBlocksOfTheParallelLoops) {
  // Blocks are 1-based with both ends included, and the remainder goes to the first ones: 10 = 3 +
  // 3 + 2 + 2.
  EXPECT_EQ(image_blocks(10, 4), (ImageBlocks{{1, 3}, {4, 6}, {7, 8}, {9, 10}}));
  // Asking for more blocks than images yields fewer blocks, not empty ones.
  EXPECT_EQ(image_blocks(3, 8), (ImageBlocks{{1, 1}, {2, 2}, {3, 3}}));
  EXPECT_EQ(image_blocks(5, 1), (ImageBlocks{{1, 5}}));
}

}  // namespace
}  // namespace zirp
