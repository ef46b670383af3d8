// The beam frame: which component of (1, 1, 1) is zeroed, the frame itself
// (worked out by hand), and that it is orthonormal and right-handed.
#include "lib/beam_frame.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace zirp {
namespace {

void expect_vec(const Vec3& got, const Vec3& want, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << what << " component " << i;
}

TEST(BeamFrame, WorkedCases) {
  const float r2 = 1.0f / std::sqrt(2.0f), r3 = 1.0f / std::sqrt(3.0f), r6 = 1.0f / std::sqrt(6.0f);
  struct Case {
    Vec3 beam;
    Vec3 b1, b2, b3;
  };
  const Case cases[] = {
      // b = (1, 1, 0)
      {{0, 0, 1}, {r2, -r2, 0}, {r2, r2, 0}, {0, 0, 1}},
      // |beam(1)| = |beam(2)|: the earlier is zeroed, b = (0, 1, 1)
      {{1, 1, 0}, {-r3, r3, -r3}, {-r6, r6, 2 * r6}, {r2, r2, 0}},
      // |beam(2)| = |beam(3)|: the third wins only when strictly larger, b = (1, 0, 1)
      {{0, 2, 2}, {-r3, -r3, r3}, {2 * r6, -r6, r6}, {0, r2, r2}},
      // a zero beam leaves zero vectors
      {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.beam[0] << " " << c.beam[1] << " " << c.beam[2]);
    const BeamFrame f = beam_frame(c.beam);
    expect_vec(f.b1, c.b1, "B1");
    expect_vec(f.b2, c.b2, "B2");
    expect_vec(f.b3, c.b3, "B3");
  }
}

TEST(BeamFrame, OrthonormalAndRightHanded) {
  const Vec3 beams[] = {{0.01f, -0.02f, 1.0f}, {-3.0f, 0.5f, 0.2f}, {0.3f, -7.0f, 2.0f}};
  for (const Vec3& beam : beams) {
    const BeamFrame f = beam_frame(beam);
    EXPECT_NEAR(dot(f.b1, f.b1), 1.0f, 1e-6);
    EXPECT_NEAR(dot(f.b2, f.b2), 1.0f, 1e-6);
    EXPECT_NEAR(dot(f.b1, f.b2), 0.0f, 1e-6);
    EXPECT_NEAR(dot(f.b1, f.b3), 0.0f, 1e-6);
    expect_vec(cross(f.b1, f.b2), f.b3, "B1 x B2");
    const float len = std::sqrt(dot(beam, beam));
    expect_vec(f.b3, {beam[0] / len, beam[1] / len, beam[2] / len}, "B3");
  }
}

}  // namespace
}  // namespace zirp
