// The driver's hand-over of its run parameter set to the steps' inputs: the
// keyword members taken from the same-named fields, the per-segment arrays
// cut to NSEG, the members the driver derives itself left untouched.
#include "driver/keyword_copy.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "calibration/init.hpp"
#include "filter/filter_parameters.hpp"
#include "indexing/zoduva_parameters.hpp"
#include "integration/integrate_parameters.hpp"
#include "spots/colspot_parameters.hpp"

namespace zirp {
namespace {

// One segment in use, with a second entry left in every per-segment array
// (as a smaller NSEG from KPARM.ZIRP leaves them), and two excluded ranges.
InputParameters two_entries_one_segment() {
  InputParameters p;
  p.NX = 300;
  p.NY = 200;
  p.NSEG = 1;
  p.SEGMENT = {{1, 300, 1, 200}, {301, 600, 1, 200}};
  p.ORGXS = {150.5f, 450.5f};
  p.ORGYS = {100.5f, 100.5f};
  p.FS = {0.0f, 1.0f};
  p.EDS = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 1, 0, -1, 0, 0, 0, 0, 1}};
  p.REFINE_SEGMENT = {"POSITION", "ORIENTATION"};
  p.EXCLUDE_RESOLUTION_RANGE = {{3.9f, 3.8f}, {2.3f, 2.2f}};
  p.ORGX = 151.0f;
  p.ORGY = 99.0f;
  p.ROTATION_AXIS = {1, 0, 0};
  p.OSCILLATION_RANGE = 0.5f;
  p.IMGFORMAT = "CBF       ";
  p.IMAGE_DIRECTORY = "/data/img_????.cbf";
  p.REFINE_ZODUVA = "ORIENTATION CELL";
  p.PROFILE_FITTING = false;
  p.MINIMUM_VALID_PIXEL_VALUE = 7;
  p.TRUSTED_REGION = {0.0f, 1.2f};
  p.UNTRUSTED_RECTANGLE = {{10, 20, 30, 40}};
  p.GAIN = 1.5f;
  return p;
}

TEST(KeywordCopy, PerSegmentArraysAreCutToNsegOtherArraysKeptWhole) {
  const InputParameters p = two_entries_one_segment();

  const auto filter = input_from_keywords<FilterInput>(p);
  ASSERT_EQ(filter.SEGMENT.size(), 1u);
  EXPECT_EQ(filter.SEGMENT[0], (std::array<int32_t, 4>{1, 300, 1, 200}));

  const auto colspot = input_from_keywords<ColspotInput>(p);
  EXPECT_EQ(colspot.SEGMENT.size(), 1u);

  const auto zoduva = input_from_keywords<ZoduvaInput>(p);
  const RunDetector& d = zoduva.detector;
  EXPECT_EQ(d.NSEG, 1);
  EXPECT_EQ(std::vector<float>(d.ORGXS.begin(), d.ORGXS.end()), std::vector<float>{150.5f});
  EXPECT_EQ(d.SEGMENT.size(), 1u);
  EXPECT_EQ(d.ORGYS.size(), 1u);
  EXPECT_EQ(d.FS.size(), 1u);
  EXPECT_EQ(d.EDS.size(), 1u);
  EXPECT_EQ(zoduva.EXCLUDE_RESOLUTION_RANGE.size(), 2u);

  const auto integrate = input_from_keywords<IntegrateInput>(p);
  ASSERT_EQ(integrate.REFINE_SEGMENT.size(), 1u);
  EXPECT_EQ(integrate.REFINE_SEGMENT[0], "POSITION");
  EXPECT_EQ(integrate.EXCLUDE_RESOLUTION_RANGE.size(), 2u);

  // The in-driver steps take the arrays as they are.
  const auto init = input_from_keywords<InitInput>(p);
  EXPECT_EQ(init.mask.SEGMENT.size(), 2u);
}

TEST(KeywordCopy, KeywordsAreCopiedAndDerivedMembersLeftAlone) {
  const InputParameters p = two_entries_one_segment();

  const auto zoduva = input_from_keywords<ZoduvaInput>(p);
  EXPECT_EQ(zoduva.detector.NX, 300);
  EXPECT_EQ(zoduva.REFINE_ZODUVA, "ORIENTATION CELL");
  // The detector as the keywords give it (the driver corrects its origin
  // afterwards); the rotation vector is the driver's own.
  EXPECT_EQ(zoduva.detector.ORGX, 151.0f);
  EXPECT_EQ(zoduva.detector.ORGY, 99.0f);
  EXPECT_EQ(zoduva.rotation, (std::array<float, 3>{}));
  EXPECT_EQ(zoduva.NTHREADS, 1);
  EXPECT_EQ(zoduva.NJOBS, 1);

  const auto filter = input_from_keywords<FilterInput>(p);
  EXPECT_EQ(filter.images.IMGFORMAT, "CBF       ");
  EXPECT_EQ(filter.images.IMAGE_DIRECTORY, "/data/img_????.cbf");
  EXPECT_EQ(filter.MINIMUM_VALID_PIXEL_VALUE, 7);
  EXPECT_TRUE(filter.I1BKG.empty());
  EXPECT_EQ(filter.minimum_good_pixels, 0);

  EXPECT_FALSE(input_from_keywords<IntegrateInput>(p).PROFILE_FITTING);
  EXPECT_TRUE(input_from_keywords<ColspotInput>(p).QEDSL.empty());

  // INIT: its own keywords and, nested, those of the trusted-pixel mask.
  const auto init = input_from_keywords<InitInput>(p);
  EXPECT_EQ(init.GAIN, 1.5f);
  EXPECT_TRUE(init.version.empty());
  EXPECT_EQ(init.mask.NX, 300);
  EXPECT_EQ(init.mask.TRUSTED_REGION, (std::array<float, 2>{0.0f, 1.2f}));
  ASSERT_EQ(init.mask.UNTRUSTED_RECTANGLE.size(), 1u);
  EXPECT_EQ(init.mask.UNTRUSTED_RECTANGLE[0], (std::array<float, 4>{10, 20, 30, 40}));
}

}  // namespace
}  // namespace zirp
