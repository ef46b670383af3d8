// The brass-plate method of the XYCORR step on synthetic plate images: the
// tables undo a known smooth distortion near the holes, the reported
// rotation and lattice constant are those of the test's own fit, nodes far
// from every hole are unusable, FRAME.cbf marks the holes; close and
// duplicate spots; the stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "brass_plate_image.hpp"
#include "calibration/goodpix.hpp"
#include "image/cbf_writer.hpp"
#include "support/cbflib_read.hpp"
#include "xycorr_fixture.hpp"

namespace zirp {
namespace {

using test::XycorrSetup;
using test::Hole;
using test::make_plate;
using test::PlateImage;
using test::PlateModel;
using test::run_xycorr;
using test::StepRun;
using test::ScratchDir;

void write_plate(const PlateImage& p, int32_t nx, int32_t ny, const char* name = "plate.cbf") {
  ASSERT_EQ(fcb_write(0, name, {}, p.pixels, nx, ny), kCbfWritten);
}

XycorrSetup plate_detector(const PlateModel& m, float orgx, float orgy) {
  XycorrSetup d(m.nx, m.ny, 0.1f, 0.1f);
  d.DETECTOR = "SIEMENS";
  d.BRASS_PLATE_IMAGE = "plate.cbf";
  d.in.hole_distance = static_cast<float>(m.h);
  d.in.MXHOLE = 5000;
  d.in.MNHOLE = 10;
  d.in.detector.ORGX = orgx;
  d.in.detector.ORGY = orgy;
  return d;
}

std::vector<int32_t> read_cbf(const std::string& name, size_t nx, size_t ny) {
  std::vector<int32_t> px;
  size_t w = 0, h = 0;
  EXPECT_TRUE(test::cbflib_read(name, px, w, h)) << name;
  EXPECT_EQ(w, nx) << name;
  EXPECT_EQ(h, ny) << name;
  if (px.size() != nx * ny) px.assign(nx * ny, 0);
  return px;
}

// The number after `label` on the first line of `lines` that starts with it.
double number_after(const std::vector<std::string>& lines, const std::string& label) {
  for (const std::string& l : lines)
    if (l.rfind(label, 0) == 0) return std::stod(l.substr(label.size()));
  ADD_FAILURE() << "no line " << label;
  return NAN;
}

int64_t rnd(double v) { return std::llround(v); }

// A smooth distortion of about a pixel: a quadratic field with a shift and
// a shear, over a 400 x 400 image.
std::array<double, 2> smooth(double x, double y) {
  const double u = (x - 200.0) / 200.0, v = (y - 200.0) / 200.0;
  return {x + 0.8 * u * u - 0.5 * v + 0.4 * u * v, y - 0.7 * v * v + 0.4 * u + 0.3};
}

TEST(BrassPlate, TablesUndoTheDistortionNearTheHoles) {
  ScratchDir dir(true);
  PlateModel m;
  m.angle = 3.0;
  m.distortion = smooth;
  m.region = {-1e9, 290.0, -1e9, 1e9};  // no holes right of x = 290
  const PlateImage plate = make_plate(m);
  write_plate(plate, m.nx, m.ny);
  XycorrSetup d = plate_detector(m, 191.0f, 207.0f);
  const StepRun r = run_xycorr(d);
  ASSERT_EQ(r.status, 0) << (r.out.empty() ? "" : r.out.back());
  EXPECT_FALSE(dir.exists("XYCORR.tmp"));

  const size_t n = plate.holes.size();
  ASSERT_GT(n, 200u);
  EXPECT_EQ(number_after(r.out, " NUMBER OF CALIBRATION SPOTS FOUND "), n);
  EXPECT_EQ(number_after(r.out, " NUMBER OF DUPLICATE SPOTS REMOVED"), 0);
  EXPECT_EQ(number_after(r.out, " NUMBER OF ACCEPTED CALIBRATION SPOTS "), n);
  EXPECT_EQ(number_after(r.out, " NUMBER OF WEAK SPOTS REJECTED"), 0);

  // Rotation and lattice constant of the test's own fit of the true
  // positions.
  const test::Similarity fit = test::fit_similarity(plate.holes);
  EXPECT_NEAR(number_after(r.out, " THE BRASS PLATE IS FOUND ROTATED BY "),
              std::arg(fit.a) * 180.0 / 3.14159265358979323846, 0.02);
  EXPECT_NEAR(number_after(r.out, " REFINED LATTICE CONSTANT OF CALIBRATION GRID "), std::abs(fit.a),
              0.015);
  EXPECT_NEAR(number_after(r.out, " GIVEN LATTICE CONSTANT OF CALIBRATION GRID "), 20.0, 1e-9);

  // The correction of a hole: its place on the fitted grid scaled to the
  // given pitch about the origin, minus its true place. The node nearest
  // each hole away from the edge of the holes must carry it to 0.2 pixel.
  const size_t mx = static_cast<size_t>((m.nx - 2) / 4) + 1;
  const std::vector<int32_t> X = read_cbf("X-CORRECTIONS.cbf", mx, mx);
  const std::vector<int32_t> Y = read_cbf("Y-CORRECTIONS.cbf", mx, mx);
  const std::complex<double> org(191.0, 207.0);
  double xmax_hole = 0;
  double worst = 0;
  size_t checked = 0;
  for (const Hole& h : plate.holes) {
    xmax_hole = std::max(xmax_hole, h.x);
    if (h.x < 45 || h.x > 250 || h.y < 45 || h.y > 355) continue;
    const std::complex<double> fitted = fit.a * std::complex<double>(h.ix, h.iy) + fit.t;
    const std::complex<double> ideal = org + (fitted - org) * (20.0 / std::abs(fit.a));
    const int64_t k = std::clamp<int64_t>(rnd((h.x - 4.0) / 4.0), 0, mx - 1);
    const int64_t j = std::clamp<int64_t>(rnd((h.y - 4.0) / 4.0), 0, mx - 1);
    const size_t node = static_cast<size_t>(j) * mx + static_cast<size_t>(k);
    const double ex = ideal.real() - h.x, ey = ideal.imag() - h.y;
    worst = std::max({worst, std::fabs(X[node] / 10.0 - ex), std::fabs(Y[node] / 10.0 - ey)});
    ++checked;
  }
  EXPECT_GT(checked, 100u);
  EXPECT_LE(worst, 0.2);

  // Nodes more than rnd(h/2) = 10 node steps beyond the last hole's node
  // hold 10000 in both tables and make their pixels untrusted; nodes among
  // the holes are usable.
  const int64_t last_k = (rnd(xmax_hole) - 2) / 4;
  for (size_t j = 0; j < mx; ++j)
    for (size_t k = 0; k < mx; ++k) {
      const size_t node = j * mx + k;
      if (static_cast<int64_t>(k) > last_k + 11) {
        EXPECT_EQ(X[node], 10000) << k << " " << j;
        EXPECT_EQ(Y[node], 10000) << k << " " << j;
      } else if (static_cast<int64_t>(k) < last_k) {
        EXPECT_LT(std::abs(X[node]), 100) << k << " " << j;
      }
    }
  GoodpixInput g;
  g.TRUSTED_REGION = {0.0f, 2.0f};
  g.NX = m.nx;
  g.NY = m.ny;
  g.NBX = g.NBY = 2;
  g.NSEG = 1;
  const std::array<int32_t, 4> segment{1, m.nx, 1, m.ny};
  g.SEGMENT = std::span(&segment, 1);
  std::vector<int8_t> mask(static_cast<size_t>(m.nx) * m.ny);
  ASSERT_GT(goodpix(g, mask), 0);
  EXPECT_EQ(mask[static_cast<size_t>(200) * m.nx + 395], -3);  // far right: unusable node
  EXPECT_EQ(mask[static_cast<size_t>(200) * m.nx + 150], -1);  // among the holes

  // FRAME.cbf: 1000 in a 9 x 9 square at every hole, nothing else.
  const std::vector<int32_t> frame = read_cbf("FRAME.cbf", m.nx, m.ny);
  for (const Hole& h : plate.holes)
    EXPECT_EQ(frame[static_cast<size_t>(rnd(h.y) - 1) * m.nx + static_cast<size_t>(rnd(h.x) - 1)],
              1000);
  EXPECT_EQ(std::count(frame.begin(), frame.end(), 1000), static_cast<int64_t>(81 * n));
  EXPECT_EQ(std::count(frame.begin(), frame.end(), 0), static_cast<int64_t>(frame.size() - 81 * n));

  // The spot table and the table rms go to the listing only.
  EXPECT_LT(number_after(r.listing, " RMS BETWEEN FITTED AND OBSERVED SPATIAL CORRECTIONS"), 0.3);
  for (const std::string& l : r.out) EXPECT_EQ(l.find(" RMS BETWEEN FITTED"), std::string::npos);
}

// A weaker spot in the middle of a grid cell gets the indices of a hole:
// the hole stays and the duplicate count is 1. A spot 0.6 h from a hole is
// dropped before indexing.
TEST(BrassPlate, DuplicateAndCloseSpots) {
  ScratchDir dir(true);
  PlateModel m;
  m.nx = m.ny = 200;
  m.centre = {100.2, 99.7};
  const double cell_x = 100.2 + 30.0, cell_y = 99.7 + 10.0;  // between holes (1, 0) .. (2, 1)
  const double near_x = 100.2 - 40.0 + 12.0 / std::sqrt(2.0), near_y = 99.7 + 20.0 + 12.0 / std::sqrt(2.0);
  const PlateImage plate = make_plate(m, {{cell_x, cell_y, 2000.0}, {near_x, near_y, 2500.0}});
  write_plate(plate, m.nx, m.ny);
  XycorrSetup d = plate_detector(m, 100.0f, 100.0f);
  d.in.MXHOLE = 2147483647;  // the spot list grows with what the image holds
  const StepRun r = run_xycorr(d);
  ASSERT_EQ(r.status, 0) << (r.out.empty() ? "" : r.out.back());
  const size_t n = plate.holes.size();
  EXPECT_EQ(number_after(r.out, " NUMBER OF CALIBRATION SPOTS FOUND "), n + 1);
  EXPECT_EQ(number_after(r.out, " NUMBER OF DUPLICATE SPOTS REMOVED"), 1);
  EXPECT_EQ(number_after(r.out, " NUMBER OF ACCEPTED CALIBRATION SPOTS "), n);
  const std::vector<int32_t> frame = read_cbf("FRAME.cbf", m.nx, m.ny);
  for (const Hole& h : plate.holes)
    EXPECT_EQ(frame[static_cast<size_t>(rnd(h.y) - 1) * m.nx + static_cast<size_t>(rnd(h.x) - 1)],
              1000);
  EXPECT_EQ(frame[static_cast<size_t>(rnd(cell_y) - 1) * m.nx + static_cast<size_t>(rnd(cell_x) - 1)],
            0);
}

// Holes moved alternately by +-6 pixels along the diagonal, like the
// squares of a chess board: the node nearest a hole takes a good part of
// its neighbours' opposite shifts, the tables cannot follow, and the run
// stops after writing them and FRAME.cbf.
TEST(BrassPlate, InaccurateTableStopsAfterWritingIt) {
  ScratchDir dir(true);
  PlateModel m;
  m.nx = m.ny = 240;
  m.h = 24.0;
  m.centre = {120.4, 119.8};
  m.distortion = [&](double x, double y) -> std::array<double, 2> {
    const auto ix = std::lround((x - m.centre[0]) / m.h), iy = std::lround((y - m.centre[1]) / m.h);
    const double s = (ix + iy) % 2 == 0 ? 6.0 / std::sqrt(2.0) : -6.0 / std::sqrt(2.0);
    return {x + s, y + s};
  };
  const PlateImage plate = make_plate(m);
  write_plate(plate, m.nx, m.ny);
  XycorrSetup d = plate_detector(m, 120.0f, 120.0f);
  const StepRun r = run_xycorr(d);
  EXPECT_NE(r.status, 0);
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), "  !!! ERROR !!! CORRECTION TABLE IS INACCURATE");
  ASSERT_FALSE(r.listing.empty());
  EXPECT_EQ(r.listing.back(), "  !!! ERROR !!! CORRECTION TABLE IS INACCURATE");
  EXPECT_GE(number_after(r.listing, " RMS BETWEEN FITTED AND OBSERVED SPATIAL CORRECTIONS"), 1.0);
  EXPECT_TRUE(dir.exists("X-CORRECTIONS.cbf"));
  EXPECT_TRUE(dir.exists("Y-CORRECTIONS.cbf"));
  EXPECT_TRUE(dir.exists("FRAME.cbf"));
  EXPECT_FALSE(dir.exists("XYCORR.tmp"));
}

TEST(BrassPlate, UnwritableFrameIsAWarning) {
  ScratchDir dir(true);
  PlateModel m;
  m.nx = m.ny = 200;
  m.centre = {100.2, 99.7};
  write_plate(make_plate(m), m.nx, m.ny);
  std::filesystem::create_directory("FRAME.cbf");
  XycorrSetup d = plate_detector(m, 100.0f, 100.0f);
  const StepRun r = run_xycorr(d);
  EXPECT_EQ(r.status, 0);
  const std::string warning = "  !!! WARNING !!! CANNOT WRITE \"FRAME.cbf\"";
  EXPECT_NE(std::find(r.out.begin(), r.out.end(), warning), r.out.end());
  EXPECT_NE(std::find(r.listing.begin(), r.listing.end(), warning), r.listing.end());
  EXPECT_TRUE(dir.exists("X-CORRECTIONS.cbf"));
  EXPECT_TRUE(dir.exists("Y-CORRECTIONS.cbf"));
}

// Every stop before the tables: no table is written and no scratch file
// stays.
TEST(BrassPlate, StopsBeforeTheTables) {
  const std::string insufficient = "  !!! ERROR !!! INSUFFICIENT NUMBER OF CALIBRATION SPOTS";
  const std::string unreadable = "  !!! ERROR !!! CANNOT CALCULATE X/Y-CORRECTIONS";
  struct Case {
    const char* what;
    int32_t nx = 200;        // detector
    int32_t image_nx = 200;  // plate image (square)
    bool holes = true;
    const char* image = "plate.cbf";
    float h = 20.0f;
    int32_t MXHOLE = 5000, MNHOLE = 10;
    std::string last;
    const char* flag = nullptr;  // the I/O-FLAG line
    int32_t found = -2;          // -2: no count line
    float orgx = 100.0f;
  };
  constexpr int32_t kAllHoles = -3;
  const Case cases[] = {
      {"MXHOLE 0", 200, 200, true, "plate.cbf", 20.0f, 0, 0, insufficient, nullptr, -1},
      {"8 x 8 image", 8, 8, true, "plate.cbf", 20.0f, 5000, 0, insufficient, nullptr, -1},
      {"no spot and MNHOLE 0", 200, 200, false, "plate.cbf", 20.0f, 5000, 0, insufficient, nullptr,
       0},
      {"fewer than MNHOLE", 200, 200, true, "plate.cbf", 20.0f, 5000, 500, insufficient, nullptr,
       kAllHoles},
      {"hole distance 0", 200, 200, true, "plate.cbf", 0.0f, 5000, 10,
       "  !!! ERROR !!! ILLEGAL HOLE_DISTANCE."},
      {"hole distance negative", 200, 200, true, "plate.cbf", -20.0f, 5000, 10,
       "  !!! ERROR !!! ILLEGAL HOLE_DISTANCE."},
      {"missing image", 200, 200, true, "other.cbf", 20.0f, 5000, 10, unreadable,
       "               I/O-FLAG  =   -1"},
      {"blank name", 200, 200, true, "   ", 20.0f, 5000, 10, unreadable,
       "               I/O-FLAG  =   -1"},
      {"image of another size", 200, 180, true, "plate.cbf", 20.0f, 5000, 10, unreadable,
       "               I/O-FLAG  =   -3"},
      // Grid indices relative to an origin far away do not fit 32 bits.
      {"origin far away", 200, 200, true, "plate.cbf", 20.0f, 5000, 10,
       "  !!! ERROR !!! ERROR MESSAGE CODE FROM \"CALIDX\"          -2", nullptr, kAllHoles,
       1e12f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir(true);
    PlateModel m;
    m.nx = m.ny = c.image_nx;
    m.centre = {100.2, 99.7};
    if (!c.holes) {  // a flat image: nothing above the mean
      m.region = {0, 0, 0, 0};
      m.noise = 0.0;
    }
    const PlateImage plate = make_plate(m);
    write_plate(plate, m.nx, m.ny);
    XycorrSetup d = plate_detector(m, c.orgx, 100.0f);
    d.in.detector.NX = d.in.detector.NY = c.nx;
    d.BRASS_PLATE_IMAGE = c.image;
    d.in.hole_distance = c.h;
    d.in.MXHOLE = c.MXHOLE;
    d.in.MNHOLE = c.MNHOLE;
    const StepRun r = run_xycorr(d);
    EXPECT_NE(r.status, 0);
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), c.last);
    if (c.flag != nullptr) {
      const std::vector<std::string> lines = {"",
                                              " !!! ERROR !!! CANNOT READ IMAGE ",
                                              c.flag,
                                              "               DOES FILE EXIST AND HAS \"READ\" ACCESS ?",
                                              ""};
      ASSERT_GE(r.listing.size(), lines.size());
      EXPECT_TRUE(std::equal(lines.begin(), lines.end(), r.listing.end() - 5));
    }
    if (c.found != -2) {
      EXPECT_EQ(number_after(r.out, " NUMBER OF CALIBRATION SPOTS FOUND "),
                c.found == kAllHoles ? static_cast<double>(plate.holes.size()) : c.found);
      EXPECT_EQ(r.listing.back(), c.last);  // written to the listing too
    }
    EXPECT_FALSE(dir.exists("X-CORRECTIONS.cbf"));
    EXPECT_FALSE(dir.exists("FRAME.cbf"));
    EXPECT_FALSE(dir.exists("XYCORR.tmp"));
  }
}

}  // namespace
}  // namespace zirp
