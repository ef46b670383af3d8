// The stored form of the rotation: whole multiples of 0.0001 degrees, a
// unit axis, or no rotation at all; no range overflows the rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "driver/derived_parameters.hpp"

namespace zirp {
namespace {

TEST(DeriveRotation, RangeAndAxis) {
  struct Case {
    float range;
    std::array<float, 3> axis;
    float want_range;
    std::array<float, 3> want_axis;
  };
  const Case cases[] = {
      {0.00004f, {1, 0, 0}, 0.0f, {0, 0, 0}},     // below half a step: no rotation
      {0.00005f, {1, 0, 0}, 0.0001f, {1, 0, 0}},  // half a step rounds up
      {0.5f, {0, 3, 4}, 0.5f, {0, 0.6f, 0.8f}},  {0.12346f, {0, 0, -2}, 0.1235f, {0, 0, -1}},
      {-0.3f, {1, 0, 0}, 0.0f, {0, 0, 0}},        // negative: no rotation
      {0.5f, {0.00005f, 0, 0}, 0.0f, {0, 0, 0}},  // axis too short
  };
  for (const Case& c : cases) {
    float range = c.range;
    std::array<float, 3> axis = c.axis;
    derive_rotation(range, axis);
    EXPECT_NEAR(range, c.want_range, 1e-7f) << c.range;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(axis[i], c.want_axis[i], 1e-6f) << c.range;
  }
}

// The axis is divided by its length in single precision, to the last bit:
// each of these axes comes out differently when measured in double.
TEST(DeriveRotation, AxisNormalisedInSinglePrecision) {
  struct Case {
    std::array<float, 3> axis;
    std::array<float, 3> want;
  };
  const Case cases[] = {
      {{0.7071f, 0.7071f, 0}, {0.707106829f, 0.707106829f, 0}},
      {{-1, 0.001f, 0.002f}, {-0.999997497f, 0.000999997486f, 0.00199999497f}},
  };
  for (const Case& c : cases) {
    float range = 0.1f;
    std::array<float, 3> axis = c.axis;
    derive_rotation(range, axis);
    EXPECT_EQ(axis, c.want) << c.axis[0] << " " << c.axis[1] << " " << c.axis[2];
  }
}

TEST(DeriveRotation, HugeRangesStayFinite) {
  for (float r : {1.0e6f, 3.0e5f, 1.0e30f, std::numeric_limits<float>::max()}) {
    float range = r;
    std::array<float, 3> axis{1e20f, 1e20f, 0};
    derive_rotation(range, axis);
    EXPECT_TRUE(std::isfinite(range)) << r;
    EXPECT_NEAR(range / r, 1.0f, 1e-6f) << r;
    EXPECT_NEAR(axis[0], std::sqrt(0.5f), 1e-6f);
  }
}

}  // namespace
}  // namespace zirp
