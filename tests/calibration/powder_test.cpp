// The POWDER step: spots placed on cones of known scattering angle by the
// test's own ray-plane intersection land on circles of radius
// tan(2theta)/P3 around (512, 512); a wrong origin shows as a ring offset,
// which given as the powder-centre correction yields the true origin; the
// spots that must not count; the listing; and the failures.
#include "calibration/powder.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "driver/scratch_folder.hpp"
#include "support/cbflib_read.hpp"
#include "support/child_process.hpp"
#include "support/scratch_dir.hpp"
#include "support/whole_files.hpp"

namespace zirp {
namespace {

using test::ScratchDir;
using test::read_file;
using D3 = std::array<double, 3>;

constexpr double kPi = 3.14159265358979323846;

const std::string kUnreadable = "  !!! ERROR !!! CANNOT READ \"SPOT.ZIRP\"";
const std::string kNoSpot =
    "  !!! ERROR !!! NO SPOT OF \"SPOT.ZIRP\" LIES ON THE CONTROL IMAGE;"
    " \"POWDER.cbf\" NOT CHANGED";
const std::string kCannotWrite = "  !!! ERROR !!! CANNOT WRITE \"POWDER.cbf\"";

D3 add(const D3& a, const D3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
D3 mul(double s, const D3& a) { return {s * a[0], s * a[1], s * a[2]}; }
double dot3(const D3& a, const D3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
D3 cross3(const D3& a, const D3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
D3 unit(const D3& a) { return mul(1.0 / std::sqrt(dot3(a, a)), a); }
D3 col(const std::array<float, 9>& m, int j) { return {m[3 * j], m[3 * j + 1], m[3 * j + 2]}; }
// Rotation by `deg` degrees about axis 0, 1 or 2, column-major.
std::array<float, 9> rotation(int axis, double deg) {
  const float c = static_cast<float>(std::cos(deg * kPi / 180.0));
  const float s = static_cast<float>(std::sin(deg * kPi / 180.0));
  switch (axis) {
    case 0:
      return {1, 0, 0, 0, c, s, 0, -s, c};
    case 1:
      return {c, 0, -s, 0, 1, 0, s, 0, c};
    default:
      return {c, s, 0, -s, c, 0, 0, 0, 1};
  }
}
std::array<float, 9> product(const std::array<float, 9>& a, const std::array<float, 9>& b) {
  std::array<float, 9> c{};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) c[i + 3 * j] += a[i + 3 * k] * b[k + 3 * j];
  return c;
}

// A detector of flat segments: segment s's pixel (x, y) lies at
// P0_s + x QX sX + y QY sY in the laboratory (mm from the crystal), with
// sX, sY, sN the columns of ED EDS_s and
// P0_s = -ORGX QX dX - ORGY QY dY + F dN - ORGXS QX sX - ORGYS QY sY + FS sN.
struct PowderSetup {
  std::string version = "TEST VERSION";
  std::array<float, 3> beam{0, 0, 1};
  std::array<float, 3> correction{0, 0, 0.001f};
  float QX = 0.1f, QY = 0.1f, ORGX = 512, ORGY = 512, F = 100;
  std::array<float, 9> ED{1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::vector<std::array<float, 9>> EDS;
  std::vector<float> ORGXS, ORGYS, FS;
  std::vector<std::array<int, 2>> xrange;  // the segment's pixels along x (test's own bookkeeping)

  void add_segment(int x1, int x2, std::array<float, 9> eds = {1, 0, 0, 0, 1, 0, 0, 0, 1},
                   float orgxs = 0, float orgys = 0, float fs = 0) {
    EDS.push_back(eds);
    ORGXS.push_back(orgxs);
    ORGYS.push_back(orgys);
    FS.push_back(fs);
    xrange.push_back({x1, x2});
  }

  PowderInput input() const {
    PowderInput in;
    in.version = version;
    in.INCIDENT_BEAM_DIRECTION = beam;
    in.POWDER_CENTER_CORRECTION = correction;
    in.detector.QX = QX;
    in.detector.QY = QY;
    in.detector.ORGX = ORGX;
    in.detector.ORGY = ORGY;
    in.detector.DETECTOR_DISTANCE = F;
    in.detector.ED = ED;
    in.detector.NSEG = static_cast<int32_t>(EDS.size());
    in.detector.ORGXS = ORGXS;
    in.detector.ORGYS = ORGYS;
    in.detector.FS = FS;
    in.detector.EDS = EDS;
    return in;
  }

  struct Plane {
    D3 p0, ax, ay;  // ax, ay: one pixel along x and y, mm
  };
  Plane plane(size_t s) const {
    const auto edl = product(ED, EDS[s]);
    const D3 dX = col(ED, 0), dY = col(ED, 1), dN = col(ED, 2);
    const D3 sX = col(edl, 0), sY = col(edl, 1), sN = col(edl, 2);
    D3 p0 = add(add(mul(-ORGX * QX, dX), mul(-ORGY * QY, dY)), mul(F, dN));
    p0 = add(add(p0, mul(-ORGXS[s] * QX, sX)), add(mul(-ORGYS[s] * QY, sY), mul(FS[s], sN)));
    return {p0, mul(QX, sX), mul(QY, sY)};
  }

  // Where the ray t k (t > 0) meets segment s: false when it does not meet
  // it in front of the crystal. Solves t k - x ax - y ay = p0 (Cramer).
  bool hit(size_t s, const D3& k, double& x, double& y) const {
    const Plane p = plane(s);
    const D3 a = mul(-1.0, p.ax), b = mul(-1.0, p.ay);
    const double det = dot3(k, cross3(a, b));
    if (std::fabs(det) < 1e-12) return false;
    const double t = dot3(p.p0, cross3(a, b)) / det;
    x = dot3(k, cross3(p.p0, b)) / det;
    y = dot3(k, cross3(a, p.p0)) / det;
    return t > 0.0;
  }

  // The laboratory point of pixel (x, y) of segment s.
  D3 point(size_t s, double x, double y) const {
    const Plane p = plane(s);
    return add(p.p0, add(mul(x, p.ax), mul(y, p.ay)));
  }
};

struct Spot {
  int segment;
  double x, y;
};

// Spots on the cone of angle `two_theta` (degrees) around the beam, at n
// azimuths, on whichever segment the ray meets within its x range.
std::vector<Spot> cone(const PowderSetup& d, double two_theta, int n) {
  const D3 s0 = unit({d.beam[0], d.beam[1], d.beam[2]});
  const D3 e1 = unit(cross3(s0, std::fabs(s0[0]) < 0.9 ? D3{1, 0, 0} : D3{0, 1, 0}));
  const D3 e2 = cross3(s0, e1);
  const double t = two_theta * kPi / 180.0;
  std::vector<Spot> spots;
  for (int i = 0; i < n; ++i) {
    const double phi = 2.0 * kPi * (i + 0.37) / n;
    const D3 k = add(mul(std::cos(t), s0),
                     add(mul(std::sin(t) * std::cos(phi), e1), mul(std::sin(t) * std::sin(phi), e2)));
    for (size_t s = 0; s < d.EDS.size(); ++s) {
      double x = 0, y = 0;
      if (d.hit(s, k, x, y) && x >= d.xrange[s][0] && x <= d.xrange[s][1] && y >= 1 && y <= 2000) {
        spots.push_back({static_cast<int>(s + 1), x, y});
        break;
      }
    }
  }
  return spots;
}

// SPOT.ZIRP with the spots in blocks of at most `per_image`.
void write_spot_file(const std::vector<Spot>& spots, size_t per_image) {
  std::FILE* f = std::fopen("SPOT.ZIRP", "w");
  std::fprintf(f, "img_????.cbf\n");
  for (size_t first = 0, image = 1; first < spots.size(); first += per_image, ++image) {
    const size_t n = std::min(per_image, spots.size() - first);
    std::fprintf(f, "img_%04zu.cbf\n%10d%10zu%10zu\n", image, 1000, n, n);
    for (size_t i = first; i < first + n; ++i)
      std::fprintf(f, "%5d%9.1f%9.1f%9.0f\n", spots[i].segment, spots[i].x, spots[i].y, 250.0);
  }
  std::fclose(f);
}

struct PowderRun {
  int status = -1;
  std::vector<std::string> out;
  std::vector<std::string> listing;
};

// Runs the step in a child process, after `first` when given.
PowderRun run_powder(const PowderSetup& d, const std::function<void()>& first = {}) {
  const PowderInput in = d.input();
  const test::Child c = test::in_child([&] {
    if (first) first();
    powder(in);
  });
  return {c.status, test::lines_of(c.out),
          test::lines_of(read_file("POWDER.LP"))};
}

std::vector<int32_t> control_image() {
  std::vector<int32_t> px;
  size_t nx = 0, ny = 0;
  EXPECT_TRUE(test::cbflib_read("POWDER.cbf", px, nx, ny));
  EXPECT_EQ(nx, 1024u);
  EXPECT_EQ(ny, 1024u);
  return px;
}

bool on_cross(int i, int j) {
  return (j == 512 && i >= 504 && i <= 520) || (i == 512 && j >= 504 && j <= 520);
}

// The centre of the pixels with spots at radius r0 +- 15 around (512, 512),
// by the algebraic circle fit x^2 + y^2 + a x + b y + c = 0 weighted by the
// spot count.
std::array<double, 2> ring_centre(const std::vector<int32_t>& img, double r0) {
  double m[3][4] = {};
  for (int j = 1; j <= 1024; ++j)
    for (int i = 1; i <= 1024; ++i) {
      int v = img[static_cast<size_t>(j - 1) * 1024 + (i - 1)];
      if (on_cross(i, j)) v -= 50;
      if (v <= 0 || std::fabs(std::hypot(i - 512.0, j - 512.0) - r0) > 15.0) continue;
      const double w = v / 10.0, row[4] = {double(i), double(j), 1.0, -(double(i) * i + double(j) * j)};
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 4; ++b) m[a][b] += w * row[a] * row[b];
    }
  for (int p = 0; p < 3; ++p)  // Gauss-Jordan on the 3 x 3 normal equations
    for (int r = 0; r < 3; ++r) {
      if (r == p) continue;
      const double f = m[r][p] / m[p][p];
      for (int b = 0; b < 4; ++b) m[r][b] -= f * m[p][b];
    }
  return {-m[0][3] / m[0][0] / 2.0, -m[1][3] / m[1][1] / 2.0};
}

// The tilted, offset detector of two segments, the beam slightly off its
// axis.
PowderSetup two_segment_detector() {
  PowderSetup d;
  d.beam = {0.03f, -0.02f, 1.0f};
  d.F = 80.0f;
  d.ORGX = 610.0f;
  d.ORGY = 530.0f;
  d.ED = rotation(1, 12.0);
  d.add_segment(1, 600);
  d.add_segment(601, 1300, product(rotation(0, 4.0), rotation(2, 1.5)), 7.0f, -4.0f, 1.5f);
  return d;
}

TEST(Powder, RingsOfKnownAngleOnATiltedTwoSegmentDetector) {
  ScratchDir dir(true);
  const PowderSetup d = two_segment_detector();
  std::vector<Spot> spots;
  size_t placed = 0;
  for (const double tt : {10.0, 20.0}) {
    const std::vector<Spot> ring = cone(d, tt, 400);
    ASSERT_GT(ring.size(), 300u) << tt;
    placed += ring.size();
    spots.insert(spots.end(), ring.begin(), ring.end());
  }
  // Both segments are used.
  bool seg2 = false;
  for (const Spot& s : spots) seg2 = seg2 || s.segment == 2;
  ASSERT_TRUE(seg2);
  // Not counted: 40 degrees lies outside the image at P3 = 0.001; segment
  // numbers 0 and 3; pixels whose rays point beyond 90 degrees from the
  // beam (far out on the first segment's plane, on the side tilted away).
  const std::vector<Spot> wide = cone(d, 40.0, 50);
  ASSERT_FALSE(wide.empty());
  spots.insert(spots.end(), wide.begin(), wide.end());
  spots.push_back({0, spots[0].x, spots[0].y});
  spots.push_back({3, spots[1].x, spots[1].y});
  const D3 s0 = unit({d.beam[0], d.beam[1], d.beam[2]});
  int behind = 0;
  for (double x = 1000.0; x < 1e6 && behind < 4; x *= 1.5) {
    const D3 p = d.point(0, x, 300.0);
    const double c = dot3(p, s0) / std::sqrt(dot3(p, p));
    if (c < -0.01) {  // beyond 90 degrees
      spots.push_back({1, x, 300.0});
      ++behind;
    }
  }
  ASSERT_EQ(behind, 4);
  // A ray 89.95 degrees from the beam: in front of the plane, far outside
  // the image.
  {
    double lo = 1000.0, hi = 1e6;
    auto cosine = [&](double x) {
      const D3 p = d.point(0, x, 300.0);
      return dot3(p, s0) / std::sqrt(dot3(p, p));
    };
    const double target = std::cos(89.95 * kPi / 180.0);
    for (int it = 0; it < 100; ++it) {
      const double mid = 0.5 * (lo + hi);
      (cosine(mid) > target ? lo : hi) = mid;
    }
    ASSERT_GT(cosine(lo), 0.0);
    spots.push_back({1, lo, 300.0});
  }
  write_spot_file(spots, 97);

  const PowderRun r = run_powder(d);
  EXPECT_EQ(r.status, 0);
  ASSERT_GE(r.out.size(), 4u);
  char count[80];
  std::snprintf(count, sizeof count, " Control image POWDER.cbf generated from%8zu spots", placed);
  EXPECT_EQ(r.out[r.out.size() - 3], count);
  EXPECT_EQ(r.out, r.listing);

  const std::vector<int32_t> img = control_image();
  ASSERT_EQ(img.size(), 1024u * 1024u);
  int64_t sum = 0, off_ring = 0;
  for (int j = 1; j <= 1024; ++j)
    for (int i = 1; i <= 1024; ++i) {
      const int32_t v = img[static_cast<size_t>(j - 1) * 1024 + (i - 1)];
      sum += v;
      if (on_cross(i, j)) {
        EXPECT_GE(v, 50);
        if (v == 50) continue;
      }
      if (v == 0) continue;
      const double r0 = std::hypot(i - 512.0, j - 512.0);
      const double r10 = 1000.0 * std::tan(10.0 * kPi / 180.0);
      const double r20 = 1000.0 * std::tan(20.0 * kPi / 180.0);
      if (std::fabs(r0 - r10) > 1.0 && std::fabs(r0 - r20) > 1.0) ++off_ring;
    }
  EXPECT_EQ(off_ring, 0);
  EXPECT_EQ(sum, 33 * 50 + 10 * static_cast<int64_t>(placed));
}

TEST(Powder, RingOffsetGivenAsCorrectionYieldsTheTrueOrigin) {
  ScratchDir dir(true);
  PowderSetup truth;
  truth.ORGX = 505.3f;
  truth.ORGY = 498.6f;
  truth.add_segment(1, 1024);
  std::vector<Spot> spots = cone(truth, 10.0, 720);
  const std::vector<Spot> more = cone(truth, 18.0, 720);
  spots.insert(spots.end(), more.begin(), more.end());
  write_spot_file(spots, 1000);

  // The origin given 25 pixels off in x and 14 in y: the rings move off
  // the centre.
  PowderSetup wrong = truth;
  wrong.ORGX = truth.ORGX + 25.0f;
  wrong.ORGY = truth.ORGY - 14.0f;
  PowderRun r = run_powder(wrong);
  ASSERT_EQ(r.status, 0);
  const std::array<double, 2> c = ring_centre(control_image(), 1000.0 * std::tan(10.0 * kPi / 180.0));
  const double P1 = c[0] - 512.0, P2 = c[1] - 512.0;
  EXPECT_GT(std::hypot(P1, P2), 20.0);

  wrong.correction = {static_cast<float>(P1), static_cast<float>(P2), 0.001f};
  r = run_powder(wrong);
  ASSERT_EQ(r.status, 0);
  // The second ORGX= line is the corrected origin of the help text.
  const std::regex origin(R"( ORGX=\s*(-?[0-9.]+)  ORGY=\s*(-?[0-9.]+))");
  std::vector<std::array<double, 2>> found;
  for (const std::string& l : r.listing) {
    std::smatch m;
    if (std::regex_match(l, m, origin)) found.push_back({std::stod(m[1]), std::stod(m[2])});
  }
  ASSERT_EQ(found.size(), 2u);
  EXPECT_NEAR(found[0][0], wrong.ORGX, 0.006);
  EXPECT_NEAR(found[1][0], truth.ORGX, 0.5);
  EXPECT_NEAR(found[1][1], truth.ORGY, 0.5);
}

TEST(Powder, ListingEchoAndHelpText) {
  ScratchDir dir(true);
  PowderSetup d;
  d.beam = {0.0f, 0.0f, 1.0f};
  d.correction = {1.5f, -2.25f, 0.002f};
  d.QX = 0.172f;
  d.QY = 0.172f;
  d.ORGX = 1231.5f;
  d.ORGY = 1263.25f;
  d.F = 250.0f;
  d.add_segment(1, 2463);
  d.add_segment(1, 2463);
  dir.write("SPOT.ZIRP", "img\na\n 1 1 1\n 1 1231.5 1263.25 9\n");  // near the beam
  const PowderRun r = run_powder(d);
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.listing.size(), 30u);
  EXPECT_TRUE(std::regex_match(
      r.listing[1],
      std::regex(R"( \*\*\*\*\* POWDER \*\*\*\*\* \(VERSION TEST VERSION\)  [ 123]\d-[A-Z][a-z]{2}-\d{4})")));
  const std::vector<std::string> echo = {
      " INPUT PARAMETER VALUES",
      " ----------------------",
      " NX=  1024  NY=  1024    QX=  0.172000  QY=  0.172000",
      " DIRECTION_OF_DETECTOR_X-AXIS=   1.00000   0.00000   0.00000",
      " DIRECTION_OF_DETECTOR_Y-AXIS=   0.00000   1.00000   0.00000",
      " DETECTOR_DISTANCE=   250.000",
      " ORGX=   1231.50  ORGY=   1263.25",
      " NUMBER OF DETECTOR SEGMENTS   2",
      "",
      " INCIDENT_BEAM_DIRECTION=  0.000000  0.000000  1.000000",
      " POWDER_CENTER_CORRECTION=     1.5    -2.2   0.00200",
      "",
      " The control image POWDER.cbf generated with the corrected values ",
  };
  for (size_t i = 0; i < echo.size(); ++i) EXPECT_EQ(r.listing[3 + i], echo[i]) << i;
  // Beam along z: B1 = (1, -1, 0)/sqrt 2, B2 = (1, 1, 0)/sqrt 2, so V1 has
  // z = 1 and the origin moves by F P3 (P1 B1 + P2 B2) / Q along x and y.
  const double dx = 250.0 * 0.002 * (1.5 - 2.25) / std::sqrt(2.0) / 0.172;
  const double dy = 250.0 * 0.002 * (-1.5 - 2.25) / std::sqrt(2.0) / 0.172;
  char line[80];
  std::snprintf(line, sizeof line, " ORGX=%10.2f  ORGY=%10.2f", 1231.5 + dx, 1263.25 + dy);
  EXPECT_EQ(r.listing[16], line);
  const std::vector<std::string> help = {
      " shows the spot locations in a plane perpendicular to the ",
      " direct beam direction, centered at  511.0  511.0 (pixels).",
      " By inspection of POWDER.cbf with the kvo-viewer program a new",
      " POWDER_CENTER_CORRECTION= can be found as the center of the",
      " concentric powder circles minus the image center (511, 511).",
      " In ZIRP.INP you may replace the previous parameter values by",
      " the corrected origin values and vanishing powder center",
      " correction and repeat the POWDER step.",
      "",
      "",
      " Control image POWDER.cbf generated from       1 spots",
      "",
  };
  for (size_t i = 0; i < help.size(); ++i) EXPECT_EQ(r.listing[17 + i], help[i]) << i;
  EXPECT_TRUE(
      std::regex_match(r.listing[29], std::regex(R"( elapsed wall-clock time \s+\d+\.\d sec)")));
  EXPECT_EQ(r.out, r.listing);
}

// What SPOT.ZIRP holds decides between a control image and a stop, which
// leaves an older POWDER.cbf as it was.
TEST(Powder, SpotFileCases) {
  struct Case {
    const char* what;
    const char* text;
    int placed;  // -1: the file cannot be read; 0: no spot is placed
  };
  const Case cases[] = {
      {"first line only", "img_????.cbf\n", 0},
      {"empty", "", -1},
      {"counts missing", "img_????.cbf\nimg_0001.cbf\n", -1},
      {"cut block", "img\nimg_0001.cbf\n 1 5 3\n 1 512.0 512.0 9\n 1 512.0 512.0 9\n", -1},
      {"bad number", "img\nimg_0001.cbf\n 1 5 1\n 1 5l2.0 512.0 9\n", -1},
      {"segments 0 and 2 of 1", "img\nimg_0001.cbf\n 1 2 2\n 0 512.0 512.0 9\n 2 512.0 512.0 9\n",
       0},
      // The direct beam lands on the centre of the cross, twice; an indexed
      // line carries more items; a block without spots.
      {"direct beam", "img\na\n 1 2 2\n 1 512.0 512.0 9\n 1 512.0 512.0 9 1 2 3\nb\n 0 0 0\n", 2},
      // Other free-format forms of the same spot: commas, an exponent
      // without its letter, a plus sign and a D exponent, items continued
      // on the next line.
      {"free-format forms",
       "img\na\n 1 4 4\n1,512.0,512.0,9\n 1 5.12+2 512.0 9\n +1 512.0 512.0 9d0\n 1 512.0 512.0\n"
       " 9\n",
       4},
      {"bad strength", "img\na\n 1 1 1\n 1 512.0 512.0 9x\n", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir(true);
    PowderSetup d;
    d.add_segment(1, 1024);
    dir.write("SPOT.ZIRP", c.text);
    dir.write("POWDER.cbf", "older");
    const PowderRun r = run_powder(d);
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out, r.listing);
    if (c.placed <= 0) {
      EXPECT_NE(r.status, 0);
      EXPECT_EQ(r.out.back(), c.placed < 0 ? kUnreadable : kNoSpot);
      EXPECT_EQ(read_file("POWDER.cbf"), "older");
      continue;
    }
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.back().find(" elapsed wall-clock time "), 0u);
    EXPECT_EQ(r.out[r.out.size() - 3],
              " Control image POWDER.cbf generated from       " + std::to_string(c.placed) + " spots");
    const std::vector<int32_t> img = control_image();
    ASSERT_EQ(img.size(), 1024u * 1024u);
    EXPECT_EQ(img[511 * 1024 + 511], 50 + 10 * c.placed);
    EXPECT_EQ(img[511 * 1024 + 503], 50);
    EXPECT_EQ(img[511 * 1024 + 502], 0);
  }
}

// No control image drawn or written: a stop with a line naming why, after
// the echo and without the help text that speaks of the image as
// generated; an earlier POWDER.cbf stays as it was.
TEST(Powder, StopsWhenNoControlImageIsWritten) {
  const std::string one_spot = "img\na\n 1 1 1\n 1 600.0 400.0 9\n";
  const auto limit_file_size = [] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 64 * 1024;  // far below the control image
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  };
  struct Case {
    const char* what;
    std::function<void(ScratchDir&)> set;
    std::function<void()> first;  // in the step's process
    std::string last;
  };
  const Case cases[] = {
      {"no SPOT.ZIRP", [](ScratchDir&) {}, {}, kUnreadable},
      {"SPOT.ZIRP a folder", [](ScratchDir&) { std::filesystem::create_directory("SPOT.ZIRP"); },
       {}, kUnreadable},
      {"no spot on the control image",
       [](ScratchDir& dir) { dir.write("SPOT.ZIRP", "img\na\n 1 1 1\n 1 1.0e7 400.0 9\n"); }, {},
       kNoSpot},
      {"POWDER.cbf cannot be written", [&](ScratchDir& dir) { dir.write("SPOT.ZIRP", one_spot); },
       limit_file_size, kCannotWrite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir(true);
    PowderSetup d;
    d.add_segment(1, 1024);
    c.set(dir);
    dir.write("POWDER.cbf", "older");
    const PowderRun r = run_powder(d, c.first);
    EXPECT_NE(r.status, 0);
    ASSERT_EQ(r.out.size(), 16u);  // the echo, then the line
    EXPECT_EQ(r.out.back(), c.last);
    EXPECT_EQ(r.out, r.listing);
    EXPECT_EQ(read_file("POWDER.cbf"), "older");
    EXPECT_FALSE(std::filesystem::exists("POWDER.cbf.new"));
  }
  {
    SCOPED_TRACE("POWDER.cbf a folder");
    ScratchDir dir(true);
    PowderSetup d;
    d.add_segment(1, 1024);
    dir.write("SPOT.ZIRP", one_spot);
    std::filesystem::create_directory("POWDER.cbf");
    const PowderRun r = run_powder(d);
    EXPECT_NE(r.status, 0);
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), kCannotWrite);
    EXPECT_TRUE(std::filesystem::is_directory("POWDER.cbf"));
  }
}

// The listing that cannot be written and an unusable detector.
TEST(Powder, Failures) {
  {
    SCOPED_TRACE("POWDER.LP cannot be created");
    ScratchDir dir(true);
    PowderSetup d;
    d.add_segment(1, 1024);
    std::filesystem::create_directory("POWDER.LP");
    const PowderRun r = run_powder(d);
    EXPECT_NE(r.status, 0);
    ASSERT_EQ(r.out.size(), 1u);
    EXPECT_EQ(r.out[0], "  !!! ERROR !!! CANNOT OPEN OR WRITE \"POWDER.LP\"");
  }
  for (const float qx : {0.0f, -0.1f}) {
    SCOPED_TRACE("pixel size " + std::to_string(qx));
    ScratchDir dir(true);
    PowderSetup d;
    d.QX = qx;
    d.add_segment(1, 1024);
    dir.write("SPOT.ZIRP", "img\na\n 1 1 1\n 1 600.0 400.0 9\n");
    const PowderRun r = run_powder(d);
    EXPECT_NE(r.status, 0);
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), "  !!! ERROR !!! INCORRECT DETECTOR SPECIFICATION");
    EXPECT_FALSE(std::filesystem::exists("POWDER.cbf"));
  }
}

// A segment behind the crystal: spots on the backward cone of 10 degrees
// (170 degrees from the beam) would fall on the 10-degree ring if mirrored
// through the centre; none is placed.
TEST(Powder, SpotsBehindTheCrystalAreNotPlaced) {
  ScratchDir dir(true);
  PowderSetup d;
  d.add_segment(1, 1024, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0.0f, 0.0f, -200.0f);
  const D3 s0 = {0, 0, 1};
  std::vector<Spot> spots;
  for (int i = 0; i < 36; ++i) {
    const double t = 170.0 * kPi / 180.0, phi = i * 10.0 * kPi / 180.0;
    const D3 k = {std::sin(t) * std::cos(phi), std::sin(t) * std::sin(phi), std::cos(t)};
    double x = 0, y = 0;
    ASSERT_TRUE(d.hit(0, k, x, y));
    ASSERT_LT(dot3(k, s0), 0.0);
    spots.push_back({1, x, y});
  }
  write_spot_file(spots, 36);
  const PowderRun r = run_powder(d);
  EXPECT_NE(r.status, 0);
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), kNoSpot);
  EXPECT_FALSE(std::filesystem::exists("POWDER.cbf"));
}

}  // namespace
}  // namespace zirp
