// Geometric correction images and sensor parallax, checked against the
// geometry of a photon absorbed inside the sensor, and the step's reading
// of the images.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "calibration/xycorr_methods.hpp"
#include "driver/image_fixtures.hpp"
#include "image/cbf_writer.hpp"
#include "support/whole_files.hpp"
#include "xycorr_fixture.hpp"

namespace zirp {
namespace {

using test::XycorrSetup;
using test::run_xycorr;
using test::StepRun;
using test::tables_of;
using test::ScratchDir;

// The lateral distance (mm) between where a ray enters a sensor of
// thickness T at distance d and where the photon is absorbed, for a photon
// recorded at rho mm from the foot of the perpendicular: absorbed at depth
// t, it travelled p = t/cos(theta) in the sensor, which is the smaller of
// the way through the sensor and the absorption length 1/mu; so
// t = min(T, cos(theta)/mu), with tan(theta) = rho/(d + t). Solved by
// bisection; the shift is p sin(theta).
double parallax_mm(double rho, double d, double T, double mu) {
  const auto cos_theta = [&](double t) { return (d + t) / std::hypot(rho, d + t); };
  double lo = 0.0, hi = T;
  for (int i = 0; i < 200; ++i) {
    const double t = 0.5 * (lo + hi);
    (t - std::min(T, cos_theta(t) / mu) < 0.0 ? lo : hi) = t;
  }
  const double t = 0.5 * (lo + hi), c = cos_theta(t);
  return t / c * std::sqrt(1.0 - c * c);
}

struct Sensor {
  double T = 0.0, mu = 0.0;
};

// The expected entries of pixel (x, y) with geometric corrections (gx, gy)
// in pixels, lying at (u, v) mm from the foot in a plane at distance d.
void expect_entry(const CorrectionTables& t, int32_t x, int32_t y, double gx, double gy, double u,
                  double v, double d, const Sensor& s, double qx, double qy) {
  const double rho = std::hypot(u, v);
  double px = 0.0, py = 0.0;
  if (s.T > 0.0 && rho > 0.0) {
    const double shift = parallax_mm(rho, std::abs(d), s.T, s.mu);
    px = -shift * u / rho / qx;  // towards the foot
    py = -shift * v / rho / qy;
  }
  const int32_t n = t.pixel_node(x, y);
  EXPECT_NEAR(t.X[n], 10.0 * (gx + px), 1.0) << "pixel " << x << " " << y;
  EXPECT_NEAR(t.Y[n], 10.0 * (gy + py), 1.0) << "pixel " << x << " " << y;
}

// The last pixel of each node of a segment: its highest row, then its
// highest column in the node.
template <class F>
void for_each_node_pixel(const std::array<int32_t, 4>& seg, F f) {
  for (int32_t y = seg[2]; y <= seg[3]; ++y) {
    if (y != seg[3] && (y - 2) / 4 == (y - 1) / 4) continue;
    for (int32_t x = seg[0]; x <= seg[1]; ++x) {
      if (x != seg[1] && (x - 2) / 4 == (x - 1) / 4) continue;
      f(x, y);
    }
  }
}

// One segment normal to the beam, its foot at the origin (ORGX, ORGY).
// Thick sensor: the photon crosses it; thin absorption length: it stops
// after 1/mu.
TEST(ParallaxTables, SegmentNormalToTheBeam) {
  const Sensor sensors[] = {{1.0, 0.5}, {1.0, 5.0}, {0.3, 2.0}};
  for (const Sensor& s : sensors) {
    SCOPED_TRACE(s.mu);
    XycorrSetup d(64, 58, 0.172f, 0.15f);
    d.in.detector.ORGX = 30.3f;
    d.in.detector.ORGY = 21.8f;
    d.in.detector.DETECTOR_DISTANCE = 20.0f;
    d.in.SENSOR_THICKNESS = float(s.T);
    d.in.SILICON = float(s.mu);
    CorrectionTables t;
    ASSERT_EQ(parallax_tables(d.input(), {}, t), ParallaxStatus::Ok);
    for_each_node_pixel(d.SEGMENT[0], [&](int32_t x, int32_t y) {
      expect_entry(t, x, y, 0, 0, (x - 30.3) * 0.172, (y - 21.8) * 0.15, 20.0, s, 0.172, 0.15);
    });
    // Far from the foot the shift is clearly there, towards the foot.
    EXPECT_LT(t.X[t.pixel_node(64, 30)], -2);
    EXPECT_GT(t.X[t.pixel_node(1, 30)], 1);
    EXPECT_LT(t.Y[t.pixel_node(30, 58)], -2);
  }
}

// Two segments, the second turned by 25 degrees about the y axis and moved:
// each pixel's in-plane offset from its segment's foot comes from the
// pixel's laboratory position L (the foot is where the normal through the
// crystal meets the plane): u = L.sX, v = L.sY, d = L.sN.
TEST(ParallaxTables, TiltedSegmentsUseTheirOwnFoot) {
  const double qx = 0.1, qy = 0.1, f = 30.0, orgx = 20.0, orgy = 20.0;
  const double a = 25.0 * 3.14159265358979 / 180.0;
  XycorrSetup d(80, 40, float(qx), float(qy));
  d.in.detector.ORGX = float(orgx);
  d.in.detector.ORGY = float(orgy);
  d.in.detector.DETECTOR_DISTANCE = float(f);
  d.in.SENSOR_THICKNESS = 0.5f;
  d.in.SILICON = 1.0f;
  const std::array<float, 9> turned = {float(std::cos(a)), 0, float(-std::sin(a)), 0, 1, 0,
                                       float(std::sin(a)), 0, float(std::cos(a))};
  d.add_segment({1, 41, 1, 40});  // node 10 starts at pixel 42
  d.add_segment({42, 80, 1, 40}, turned, -12.0f, 2.0f, 4.0f);
  CorrectionTables t;
  ASSERT_EQ(parallax_tables(d.input(), {}, t), ParallaxStatus::Ok);

  for (size_t s = 0; s < 2; ++s) {
    const std::array<float, 9>& e = d.EDS[s];
    const double sx[3] = {e[0], e[1], e[2]}, sy[3] = {e[3], e[4], e[5]}, sn[3] = {e[6], e[7], e[8]};
    // Pixel (0, 0) of the segment, then pixel (x, y).
    double p0[3];
    for (int i = 0; i < 3; ++i)
      p0[i] = -orgx * qx * (i == 0) - orgy * qy * (i == 1) + f * (i == 2) -
              d.ORGXS[s] * qx * sx[i] - d.ORGYS[s] * qy * sy[i] + d.FS[s] * sn[i];
    for_each_node_pixel(d.SEGMENT[s], [&](int32_t x, int32_t y) {
      double u = 0, v = 0, dist = 0;
      for (int i = 0; i < 3; ++i) {
        const double l = p0[i] + x * qx * sx[i] + y * qy * sy[i];
        u += l * sx[i];
        v += l * sy[i];
        dist += l * sn[i];
      }
      expect_entry(t, x, y, 0, 0, u, v, dist, {0.5, 1.0}, qx, qy);
    });
  }
}

// Geometric correction images in hundredths of a pixel; every pixel has
// its own value, so only the node's last pixel can give its entries.
class GeometricImages : public ::testing::Test {
 protected:
  ScratchDir dir{true};
  static constexpr int32_t kNx = 30, kNy = 22;

  static int32_t gx(int32_t x, int32_t y) { return 7 * x - 31 * y + 123; }
  static int32_t gy(int32_t x, int32_t y) { return -13 * x + 3 * y - 250; }

  static void write_images(const std::string& xname, const std::string& yname, int32_t nx = kNx,
                           int32_t ny = kNy) {
    std::vector<int32_t> a, b;
    for (int32_t y = 1; y <= ny; ++y)
      for (int32_t x = 1; x <= nx; ++x) {
        a.push_back(gx(x, y));
        b.push_back(gy(x, y));
      }
    ASSERT_EQ(fcb_write(0, xname, {}, a, nx, ny), kCbfWritten);
    ASSERT_EQ(fcb_write(0, yname, {}, b, nx, ny), kCbfWritten);
  }

  static XycorrSetup detector() {
    XycorrSetup d(kNx, kNy, 0.1f, 0.1f);
    d.X_GEO_CORR = "gx.cbf";
    d.Y_GEO_CORR = "gy.cbf";
    return d;
  }

  // rnd(g/10) of the exact values; halves (which single precision may
  // round either way) are not checked.
  static void expect_image_entries(const CorrectionTables& t) {
    for_each_node_pixel({1, kNx, 1, kNy}, [&](int32_t x, int32_t y) {
      const int32_t n = t.pixel_node(x, y);
      for (auto [entry, g] : {std::pair{t.X[n], gx(x, y)}, std::pair{t.Y[n], gy(x, y)}}) {
        if (std::abs(g % 10) == 5) continue;
        EXPECT_EQ(entry, static_cast<int32_t>(std::lround(g / 10.0))) << x << " " << y;
      }
    });
  }
};

TEST_F(GeometricImages, EntriesAreTheLastPixelsCorrections) {
  write_images("gx.cbf", "gy.cbf");
  XycorrSetup d = detector();
  const StepRun r = run_xycorr(d);
  ASSERT_EQ(r.status, 0);
  expect_image_entries(tables_of(d));
  const std::vector<std::string> method = {
      " Geometrical corrections independent of detector position from files",
      " X-GEO_CORR= gx.cbf",
      " Y-GEO_CORR= gy.cbf",
      "",
      "",
      " Corrections for parallax effects are added to the geometrical distortions.",
      " The parallax effects depend on the following parameters.",
      " NX=    30  NY=    22    QX=  0.100000  QY=  0.100000",
      " ORGX=     15.00  ORGY=     11.00",
      " DETECTOR_DISTANCE=   100.000",
      " SILICON=  0.000000",
      " SENSOR_THICKNESS=  0.000000",
      " NUMBER OF DETECTOR SEGMENTS     1",
  };
  ASSERT_EQ(r.out.size(), 9 + method.size());
  EXPECT_EQ(std::vector<std::string>(r.out.begin() + 5, r.out.end() - 4), method);
  EXPECT_EQ(r.listing, r.out);
}

// With parallax, the parallax is that of the corrected position.
TEST_F(GeometricImages, ParallaxIsTakenAtTheCorrectedPosition) {
  write_images("gx.cbf", "gy.cbf");
  XycorrSetup d = detector();
  d.in.detector.DETECTOR_DISTANCE = 10.0f;
  d.in.SENSOR_THICKNESS = 0.45f;
  d.in.SILICON = 3.0f;
  const std::vector<int32_t> img = [] {
    std::vector<int32_t> v;
    for (int pass = 0; pass < 2; ++pass)
      for (int32_t y = 1; y <= kNy; ++y)
        for (int32_t x = 1; x <= kNx; ++x) v.push_back(pass == 0 ? gx(x, y) : gy(x, y));
    return v;
  }();
  CorrectionTables t;
  ASSERT_EQ(parallax_tables(d.input(), img, t), ParallaxStatus::Ok);
  for_each_node_pixel({1, kNx, 1, kNy}, [&](int32_t x, int32_t y) {
    const double cx = x + gx(x, y) / 100.0, cy = y + gy(x, y) / 100.0;
    expect_entry(t, x, y, gx(x, y) / 100.0, gy(x, y) / 100.0, (cx - 15.0) * 0.1, (cy - 11.0) * 0.1,
                 10.0, {0.45, 3.0}, 0.1, 0.1);
  });
}

// A second word of 2 to 10 characters names the reader; any other is
// ignored and every reader is tried. A compressed image goes through the
// scratch file, which is gone afterwards.
TEST_F(GeometricImages, FormatWordAndCompressedImages) {
  write_images("gx.cbf", "gy.cbf");
  ASSERT_TRUE(test::gzip_file("gy.cbf"));
  struct Case {
    const char* x_text;
    bool read;
  };
  const Case cases[] = {
      {"gx.cbf", true},       {"gx.cbf CBF", true},
      {"gx.cbf X", true},     {"gx.cbf CBFCBFCBFCB", true},
      {"gx.cbf TIFF", false}, {"gx.cbf MAR345 x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x_text);
    XycorrSetup d = detector();
    d.X_GEO_CORR = c.x_text;
    d.Y_GEO_CORR = "  gy.cbf  ";
    std::filesystem::remove("X-CORRECTIONS.cbf");
    const StepRun r = run_xycorr(d);
    EXPECT_EQ(r.status == 0, c.read);
    EXPECT_EQ(dir.exists("X-CORRECTIONS.cbf"), c.read);
    if (c.read) expect_image_entries(tables_of(d));
    EXPECT_FALSE(dir.exists("XYCORR.tmp"));
  }
}

// An image that is missing, of another size than the detector, or not an
// image stops the run after the error lines.
TEST_F(GeometricImages, UnreadableImagesStopTheRun) {
  write_images("gx.cbf", "gy.cbf");
  write_images("big_x.cbf", "big_y.cbf", kNx + 1, kNy);
  write_images("small_x.cbf", "small_y.cbf", kNx, kNy - 1);
  dir.write("text.cbf", "not an image\n");
  const std::pair<const char*, const char*> cases[] = {
      {"gx.cbf", ""},
      {"", "gy.cbf"},
      {"missing.cbf", "gy.cbf"},
      {"big_x.cbf", "gy.cbf"},
      {"gx.cbf", "small_y.cbf"},
      {"gx.cbf", "text.cbf"},
  };
  const std::vector<std::string> tail = {"", " !!! ERROR !!! CANNOT READ IMAGE FILE",
                                         "               DOES FILE EXIST AND HAS READ ACCESS ?", "",
                                         "  !!! ERROR !!! CANNOT CALCULATE X/Y-CORRECTIONS"};
  for (auto [x, y] : cases) {
    SCOPED_TRACE(std::string(x) + " / " + y);
    XycorrSetup d = detector();
    d.X_GEO_CORR = x;
    d.Y_GEO_CORR = y;
    const StepRun r = run_xycorr(d);
    EXPECT_NE(r.status, 0);
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(r.out.end() - 5, r.out.end()), tail);
    EXPECT_EQ(r.listing.back(), tail[3]);  // the stop line goes to standard output only
    EXPECT_FALSE(dir.exists("X-CORRECTIONS.cbf"));
    EXPECT_FALSE(dir.exists("XYCORR.tmp"));
  }
}

TEST(ParallaxStep, IllegalGeometryStopsTheRun) {
  struct Case {
    float distance, qx;
    const char* line;
  };
  const Case cases[] = {
      {0.0f, 0.1f, "  !!! ERROR !!! ILLEGAL SEGMENT DISTANCE."},
      {100.0f, 0.0f, "  !!! ERROR !!! ILLEGAL DETECTOR PARAMETER VALUES."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ScratchDir dir(true);
    XycorrSetup d(20, 20, c.qx, 0.1f);
    d.in.detector.DETECTOR_DISTANCE = c.distance;
    d.in.SENSOR_THICKNESS = 0.45f;
    d.in.SILICON = 3.0f;
    const StepRun r = run_xycorr(d);
    EXPECT_NE(r.status, 0);
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), c.line);
    EXPECT_EQ(r.out[r.out.size() - 2], " NUMBER OF DETECTOR SEGMENTS     1");
    EXPECT_FALSE(dir.exists("X-CORRECTIONS.cbf"));
  }
  // The second segment lies in the crystal's plane.
  XycorrSetup d(20, 20, 0.1f, 0.1f);
  d.add_segment({1, 10, 1, 20});
  d.add_segment({11, 20, 1, 20}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0, 0, -100.0f);
  CorrectionTables t;
  EXPECT_EQ(parallax_tables(d.input(), {}, t), ParallaxStatus::ZeroSegmentDistance);
}

}  // namespace
}  // namespace zirp
