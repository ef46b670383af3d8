// Detector geometry: one identity segment against the unsegmented matrix,
// pixel -> laboratory -> pixel round trips over tilted and shifted
// segments, the beam point and its markers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "lib/detector_geometry.hpp"
#include "lib/rotations.hpp"

namespace zirp {
namespace {

Mat3 tilted_frame(const Vec3& axis, float degrees) {
  Mat3 r{};
  rotmat(axis, std::cos(degrees / 57.29578f), std::sin(degrees / 57.29578f), r);
  return r;
}

Vec3 lab_of(const Mat3& q, float x, float y) {
  return {q[0] * x + q[3] * y + q[6], q[1] * x + q[4] * y + q[7], q[2] * x + q[5] * y + q[8]};
}

TEST(DetectorGeometry, IdentitySegmentEqualsUnsegmentedDetector) {
  const Mat3 ed = tilted_frame({0.3f, -1.0f, 0.2f}, 25.0f);
  const float qx = 0.172f, qy = 0.1f, orgx = 1234.5f, orgy = 987.25f, f = 180.0f;
  const std::vector<DetectorSegment> seg(1);  // EDS = I, origin 0, distance 0
  std::vector<SegmentLab> lab(1);
  const float pixang = det2lab(qx, qy, {orgx, orgy, f, ed}, seg, lab);
  const Mat3 q = px2mm(qx, qy, {orgx, orgy, f, ed});
  for (int i = 0; i < 9; ++i) {
    EXPECT_NEAR(lab[0].qedsl[i], q[i], 2e-4f * (1 + std::abs(q[i])));
    EXPECT_NEAR(lab[0].edl[i], ed[i], 1e-7f);
  }
  EXPECT_NEAR(lab[0].orgxl, orgx, 2e-3f);
  EXPECT_NEAR(lab[0].orgyl, orgy, 2e-3f);
  EXPECT_NEAR(lab[0].fl, f, 1e-3f);
  EXPECT_NEAR(pixang, std::sqrt(qx * qy) / f, 1e-9f);

  // px2mm: pixel (ORGX, ORGY) lies at F along the normal; one pixel step
  // moves QX along the X-axis.
  const Vec3 p0 = lab_of(q, orgx, orgy);
  const Vec3 p1 = lab_of(q, orgx + 1, orgy);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(p0[i], f * ed[6 + i], 1e-3f);
    EXPECT_NEAR(p1[i] - p0[i], qx * ed[i], 1e-4f);
  }
}

TEST(DetectorGeometry, InvalidPixelSizeOrSegmentThroughCrystal) {
  const Mat3 ed = identity3<float>();
  std::vector<DetectorSegment> seg(2);
  std::vector<SegmentLab> lab(2);
  lab[0].fl = 77.0f;
  EXPECT_EQ(det2lab(0.0f, 0.1f, {10, 10, 100, ed}, seg, lab), -1.0f);
  EXPECT_EQ(det2lab(0.1f, -0.1f, {10, 10, 100, ed}, seg, lab), -1.0f);
  EXPECT_EQ(lab[0].fl, 77.0f);  // nothing written
  // Segment 2 pulled back by FS = -100 lies in a plane through the crystal;
  // segment 1 is written all the same.
  seg[1].fs = -100.0f;
  EXPECT_EQ(det2lab(0.1f, 0.1f, {10, 10, 100, ed}, seg, lab), -1.0f);
  EXPECT_EQ(lab[0].fl, 100.0f);
  EXPECT_EQ(lab[1].fl, 0.0f);
}

TEST(DetectorGeometry, SegmentShiftMovesPixelGrid) {
  // With an identity segment frame and FS = 0, segment pixel (x, y) is
  // detector pixel (x - ORGXS, y - ORGYS); FS moves it along the normal.
  const Mat3 ed = tilted_frame({1, 1, 0}, 10.0f);
  const float qx = 0.075f, qy = 0.075f, orgx = 500, orgy = 400, f = 120;
  std::vector<DetectorSegment> seg(1);
  seg[0].orgxs = 30.0f;
  seg[0].orgys = -12.0f;
  seg[0].fs = 2.5f;
  std::vector<SegmentLab> lab(1);
  ASSERT_GT(det2lab(qx, qy, {orgx, orgy, f, ed}, seg, lab), 0.0f);
  const Mat3 q = px2mm(qx, qy, {orgx, orgy, f, ed});
  for (float x : {0.0f, 100.0f, 777.0f})
    for (float y : {0.0f, 333.0f}) {
      const Vec3 a = lab_of(lab[0].qedsl, x, y);
      const Vec3 b = lab_of(q, x - 30.0f, y + 12.0f);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i] + 2.5f * ed[6 + i], 1e-3f);
    }
  EXPECT_NEAR(lab[0].fl, f + 2.5f, 1e-4f);
  EXPECT_NEAR(lab[0].orgxl, orgx + 30.0f, 1e-3f);
  EXPECT_NEAR(lab[0].orgyl, orgy - 12.0f, 1e-3f);
}

TEST(DetectorGeometry, PixelToLaboratoryToPixelRoundTrip) {
  std::mt19937 gen(17);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  const Mat3 ed = tilted_frame({0.2f, 0.9f, -0.1f}, 20.0f);
  const float qx = 0.172f, qy = 0.172f, orgx = 1030, orgy = 1065, f = 250;
  std::vector<DetectorSegment> seg(4);
  for (auto& s : seg) {
    s.eds = tilted_frame({u(gen), u(gen), u(gen)}, 8.0f * u(gen));
    s.orgxs = 50 * u(gen);
    s.orgys = 50 * u(gen);
    s.fs = 3 * u(gen);
  }
  std::vector<SegmentLab> lab(4);
  const float pixang = det2lab(qx, qy, {orgx, orgy, f, ed}, seg, lab);
  float fmax = 0;
  for (const auto& l : lab) fmax = std::max(fmax, std::abs(l.fl));
  EXPECT_FLOAT_EQ(pixang, std::sqrt(qx * qy) / fmax);
  for (const auto& l : lab) {
    // The foot of the perpendicular is at FL along the segment normal.
    const Vec3 foot = lab_of(l.qedsl, l.orgxl, l.orgyl);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(foot[i], l.fl * l.edl[6 + i], 2e-3f);
    for (int k = 0; k < 50; ++k) {
      const float x = 1000 + 1000 * u(gen), y = 1000 + 1000 * u(gen);
      const Vec3 s = lab_of(l.qedsl, x, y);
      const PixelPoint p = pxbeam(qx, qy, {l.orgxl, l.orgyl, l.fl, l.edl}, s);
      EXPECT_NEAR(p.x, x, 0.02f);
      EXPECT_NEAR(p.y, y, 0.02f);
    }
  }
}

TEST(DetectorGeometry, BeamPointAndNoPointMarker) {
  const Mat3 ed = tilted_frame({1, 0, 0}, 30.0f);
  const Vec3 normal{ed[6], ed[7], ed[8]};
  const PixelPoint c = pxbeam(0.1f, 0.1f, {512.0f, 480.0f, 100.0f, ed}, normal);
  EXPECT_NEAR(c.x, 512.0f, 1e-3f);
  EXPECT_NEAR(c.y, 480.0f, 1e-3f);
  // A direction a little off the normal: X moves by F tan / QX.
  const Vec3 s{normal[0] + 0.01f * ed[0], normal[1] + 0.01f * ed[1], normal[2] + 0.01f * ed[2]};
  EXPECT_NEAR(pxbeam(0.1f, 0.1f, {512.0f, 480.0f, 100.0f, ed}, s).x, 512.0f + 10.0f, 1e-3f);

  const Vec3 along_x{ed[0], ed[1], ed[2]};
  const Vec3 backwards{-normal[0], -normal[1], -normal[2]};
  struct Case {
    float qx, qy, f;
    Vec3 s;
  };
  for (const Case& k : {Case{0.1f, 0.1f, 100.0f, along_x},     // parallel to the plane
                        Case{0.1f, 0.1f, 100.0f, backwards},   // away from the detector
                        Case{0.1f, 0.1f, -100.0f, normal},     // plane behind, beam forward
                        Case{0.0f, 0.1f, 100.0f, normal}, Case{0.1f, -1.0f, 100.0f, normal}}) {
    const PixelPoint p = pxbeam(k.qx, k.qy, {512.0f, 480.0f, k.f, ed}, k.s);
    EXPECT_EQ(p.x, kNoBeamPoint);
    EXPECT_EQ(p.y, kNoBeamPoint);
  }
  // A plane at negative signed distance is met by a direction against the
  // normal.
  const PixelPoint b = pxbeam(0.1f, 0.1f, {512.0f, 480.0f, -100.0f, ed}, backwards);
  EXPECT_NEAR(b.x, 512.0f, 1e-3f);
  EXPECT_NEAR(b.y, 480.0f, 1e-3f);
}

}  // namespace
}  // namespace zirp
