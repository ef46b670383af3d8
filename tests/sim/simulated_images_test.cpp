// The still-image simulator checked against what it does not share with
// this test: its images read by our image reader (getfrm) and by CBFlib's C
// API give the same pixels; every truth position follows from the truth
// basis by a ray-plane calculation written here (another construction of
// the Ewald-sphere point), and so do the recorded-photon factors of the
// documented model; summed counts in a box at each isolated reflection
// match its expected photons within Poisson error; a blank image holds
// background only.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "image/getfrm.hpp"
#include "sim/sim_truth.hpp"
#include "support/cbflib_read.hpp"
#include "support/scratch_dir.hpp"

namespace zirp {
namespace {

using V3 = std::array<double, 3>;

V3 operator+(const V3& a, const V3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 operator-(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 operator*(double s, const V3& a) { return {s * a[0], s * a[1], s * a[2]}; }
double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross(const V3& a, const V3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const V3& a) { return std::sqrt(dot(a, a)); }
// The length must not be zero, because the division has no guard and would yield NaN components.
V3 unit(const V3& a) { return (1.0 / norm(a)) * a; }
// Throws std::out_of_range when a truth line holds fewer than three numbers; further numbers are
// ignored.
V3 v3(const std::vector<double>& v) { return {v.at(0), v.at(1), v.at(2)}; }

// One simulated run: its folder and truth.
struct SimRun {
  // The tables are read whole by the constructor, but image files are opened later through
  // image(), so the folder has to last as long as the run.
  test::ScratchDir dir;
  // Null after a failed simulator run; the fixture's SetUp checks this before a test dereferences
  // any of the tables.
  std::unique_ptr<test::TruthRun> info;
  std::unique_ptr<test::TruthTable> images, reflections, unique, pixels;

  explicit SimRun(const std::vector<std::string>& options) {
    // A constructor cannot return a status, so failure leaves every pointer null. A run that exits
    // with 0 but lacks a truth file throws from the table's constructor instead.
    if (test::run_simulator(dir.path().string(), options) != 0) return;
    info = std::make_unique<test::TruthRun>(dir.file("truth_run.txt"));
    images = std::make_unique<test::TruthTable>(dir.file("truth_images.txt"));
    reflections = std::make_unique<test::TruthTable>(dir.file("truth_reflections.txt"));
    unique = std::make_unique<test::TruthTable>(dir.file("truth_unique.txt"));
    pixels = std::make_unique<test::TruthTable>(dir.file("truth_pixels.txt"));
  }
  std::string image(int n) const {
    std::string t = info->text("template");
    const size_t first = t.find('?'), count = t.find_last_of('?') - first + 1;
    std::string num = std::to_string(n);
    t.replace(first, count, std::string(count - num.size(), '0') + num);
    return dir.file(t);
  }
};

// Detector and beam as the truth describes them, computed here.
struct Segment {
  // Both bounds are inclusive, in the detector's 1-based pixel numbers.
  int x1, x2, y1, y2;
  V3 sx, sy, sn, p;  // laboratory axes and pixel (0, 0)
};

struct Geometry {
  double lambda, qx, qy;
  V3 s0;
  std::vector<Segment> segments;

  explicit Geometry(const test::TruthRun& r) {
    lambda = r.num("wavelength");
    qx = r.num("qx");
    qy = r.num("qy");
    // The incident wave vector has length 1/lambda, which makes it the radius of the Ewald sphere
    // used in the tests.
    s0 = (1.0 / lambda) * unit(v3(r.nums("beam_direction")));
    const V3 ex = unit(v3(r.nums("detector_x_axis"))), ey = unit(v3(r.nums("detector_y_axis")));
    const V3 en = cross(ex, ey);
    // Position of the whole detector's pixel (0, 0), seen from the crystal at the origin: go the
    // distance along the normal, then back from the beam origin to the corner. With orgx = 100 and
    // qx = 0.172 the step back along ex is 17.2 mm.
    const V3 d0 = r.num("distance") * en - (r.num("orgx") * qx) * ex - (r.num("orgy") * qy) * ey;
    // Segment axes are given in the detector's own frame; this turns such components into
    // laboratory ones.
    auto lab = [&](const V3& v) { return v[0] * ex + v[1] * ey + v[2] * en; };
    // Keys in the truth file count from 1 while the vector counts from 0, so users of the truth's
    // seg column subtract 1.
    for (int k = 1; k <= static_cast<int>(r.num("segments")); ++k) {
      const std::string key = "segment" + std::to_string(k);
      const std::vector<double> rect = r.nums(key + "_rect");
      Segment s{static_cast<int>(rect[0]), static_cast<int>(rect[1]), static_cast<int>(rect[2]),
                static_cast<int>(rect[3]), {}, {}, {}, {}};
      const V3 dx = v3(r.nums(key + "_x_axis")), dy = v3(r.nums(key + "_y_axis"));
      s.sx = lab(dx);
      s.sy = lab(dy);
      s.sn = cross(s.sx, s.sy);
      // The segment's own origin and distance are applied relative to d0 and along the segment's
      // axes, not the detector's, so a tilted segment is placed correctly.
      s.p = d0 - (r.num(key + "_orgx") * qx) * s.sx - (r.num(key + "_orgy") * qy) * s.sy +
            r.num(key + "_distance") * s.sn;
      segments.push_back(s);
    }
  }
  // Laboratory position of pixel (x, y) of segment k (0-based).
  V3 pixel(int k, double x, double y) const {
    // Coordinates may be fractional. Whole numbers are pixel centres, which is why the tests round
    // a position to find its pixel.
    const Segment& s = segments[k];
    return s.p + (x * qx) * s.sx + (y * qy) * s.sy;
  }
  // Returns -1 for a pixel in a gap between segments; callers must test for it before indexing.
  int segment_of(int x, int y) const {
    for (size_t k = 0; k < segments.size(); ++k) {
      const Segment& s = segments[k];
      if (x >= s.x1 && x <= s.x2 && y >= s.y1 && y <= s.y2) return static_cast<int>(k);
    }
    return -1;
  }
};

// Reads an image through getfrm.
std::vector<int32_t> read_ours(const std::string& path, ImageHeader& h) {
  std::string word = "CBF";
  // Clearing the header keeps values of an earlier image from surviving a failed read.
  h = ImageHeader{};
  // The first call passes no pixel buffer and only serves to learn the size; the second fills a
  // buffer of that size. Either failure gives an empty vector, the only error signal callers get.
  if (getfrm(0, 0, path, {}, word, h) != 0) return {};
  std::vector<int32_t> px(static_cast<size_t>(h.nx) * h.ny);
  if (getfrm(0, 0, path, px, word, h) != 0) return {};
  return px;
}


class SimulatedImages : public ::testing::Test {
 protected:
  // One segment, gain 2 and a dark offset, with a blank, an all-zero and an
  // odd-size image; two segments on a tilted detector, with random
  // re-indexing in P 4.
  static void SetUpTestSuite() {
    // The image numbers chosen here are relied on below: image 2 is the blank one, and the box
    // test uses 1, 3 and 6 because 2, 4 and 5 are special. Both runs are made once and shared, so
    // tests must only read them.
    plain_ = new SimRun({"--detector", "small", "--images", "6", "--seed", "5", "--jobs", "2",
                         "--blank-fraction", "0", "--blank-images", "2", "--zero-images", "4",
                         "--odd-size-images", "5", "--gain", "2", "--dark", "7"});
    segmented_ = new SimRun({"--detector", "small", "--two-segments", "--detector-tilt", "4",
                             "-3", "--images", "4", "--seed", "9", "--jobs", "2",
                             "--blank-fraction", "0", "--space-group", "P 4", "--cell", "79.1",
                             "79.1", "38.0", "90", "90", "90", "--ambiguity"});
  }
  static void TearDownTestSuite() {
    delete plain_;
    delete segmented_;
    plain_ = segmented_ = nullptr;
  }
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the bodies can use the truth
    // pointers unchecked.
    ASSERT_TRUE(plain_->info) << "simulator failed";
    ASSERT_TRUE(segmented_->info) << "simulator failed";
  }
  static SimRun* plain_;
  static SimRun* segmented_;
};

SimRun* SimulatedImages::plain_ = nullptr;
SimRun* SimulatedImages::segmented_ = nullptr;

TEST_F(SimulatedImages, OurReaderAndCbflibGiveTheSamePixels) {
  for (const SimRun* run : {plain_, segmented_}) {
    const test::TruthTable& im = *run->images;
    for (size_t i = 0; i < im.size(); ++i) {
      const std::string path = run->image(im.integer(i, "image"));
      SCOPED_TRACE(path);
      ImageHeader h;
      std::vector<int32_t> ours = read_ours(path, h);
      std::vector<int32_t> theirs;
      size_t nx = 0, ny = 0;
      ASSERT_TRUE(test::cbflib_read(path, theirs, nx, ny));
      EXPECT_EQ(h.nx, im.integer(i, "nx"));
      EXPECT_EQ(h.ny, im.integer(i, "ny"));
      EXPECT_EQ(nx, static_cast<size_t>(h.nx));
      EXPECT_EQ(ny, static_cast<size_t>(h.ny));
      // Compares every pixel, and the vector lengths too, so a failed read of ours shows up here
      // as an empty vector.
      EXPECT_EQ(ours, theirs);
      if (im.text(i, "kind") == "zero") {
        EXPECT_EQ(std::count(ours.begin(), ours.end(), 0), static_cast<long>(ours.size()));
      }
    }
  }
}

// Recomputes each truth row from the image's basis and the reflection's indices, in the order the
// physics runs: reciprocal vector, point on the Ewald sphere, detector position, then the factors
// whose product turns intensity into photons. Later factors reuse the earlier quantities, so the
// first mismatch is usually the informative one.
TEST_F(SimulatedImages, PositionsAndPhotonFactorsFollowFromTheTruthBasis) {
  for (const SimRun* run : {plain_, segmented_}) {
    const test::TruthRun& r = *run->info;
    const Geometry g(r);
    const test::TruthTable& im = *run->images;
    const test::TruthTable& t = *run->reflections;
    const double pol = r.num("polarization");
    const V3 pn = v3(r.nums("polarization_normal"));
    const double mu = r.num("silicon"), thick = r.num("sensor_thickness"), mu_air = r.num("air");
    // Keyed by the unique indices, which each reflection row repeats as h_asu, k_asu and l_asu;
    // at() below throws if a row names a reflection that is not in the table.
    std::map<std::tuple<int, int, int>, double> itrue;
    for (size_t u = 0; u < run->unique->size(); ++u)
      itrue[{run->unique->integer(u, "h"), run->unique->integer(u, "k"),
             run->unique->integer(u, "l")}] = run->unique->num(u, "i_true");
    // Guards against a loop that passes because there was almost nothing to check.
    ASSERT_GT(t.size(), 500u);
    std::map<int, int> per_segment;
    for (size_t i = 0; i < t.size(); ++i) {
      // Relies on the image table holding one row per image in order, starting with image 1.
      const size_t row = static_cast<size_t>(t.integer(i, "image") - 1);
      ASSERT_EQ(im.text(row, "kind"), "hit");
      auto vec = [&](const char* x, const char* y, const char* z) {
        return V3{im.num(row, x), im.num(row, y), im.num(row, z)};
      };
      const V3 a = vec("ax", "ay", "az"), b = vec("bx", "by", "bz"), c = vec("cx", "cy", "cz");
      // The signed volume keeps the reciprocal vectors right for a left-handed basis as well.
      const double vol = dot(a, cross(b, c));
      // h a* + k b* + l c*, with a* = (b x c) / V and so on. For a = 79.1 along x in an orthogonal
      // cell, h = 2 contributes 2 / 79.1 = 0.0253 along x.
      const V3 q = (t.num(i, "h") / vol) * cross(b, c) + (t.num(i, "k") / vol) * cross(c, a) +
                   (t.num(i, "l") / vol) * cross(a, b);
      // The point on the Ewald sphere at the same |q| in the plane of S0 and q.
      const double ql = norm(q), k0 = norm(g.s0);
      // The part of q perpendicular to the beam fixes the plane in which q is turned onto the
      // sphere; q must not be parallel to the beam.
      const V3 b0 = unit(g.s0), up = unit(q - dot(q, b0) * b0);
      // From |S0 + q| = |S0| follows cos psi = -|q| / (2 |S0|). With lambda = 1 and d = 2, |q| =
      // 0.5 gives cpsi = -0.25 and spsi = 0.968. The root needs |q| to be at most twice the
      // radius.
      const double cpsi = -ql / (2 * k0), spsi = std::sqrt(1 - cpsi * cpsi);
      const V3 qr = (ql * cpsi) * b0 + (ql * spsi) * up;
      const V3 s = g.s0 + qr;
      // Distance from the lattice point to the sphere point, positive when the lattice point lies
      // outside the sphere.
      const double offset = (norm(g.s0 + q) > k0 ? 1 : -1) * norm(qr - q);
      // Ray-plane point on the truth segment.
      const int k = t.integer(i, "seg") - 1;
      ASSERT_GE(k, 0);
      ASSERT_LT(k, static_cast<int>(g.segments.size()));
      ++per_segment[k];
      const Segment& sg = g.segments[k];
      // The ray tt * s meets the segment's plane where its component along the normal equals that
      // of p.
      const double tt = dot(sg.p, sg.sn) / dot(s, sg.sn);
      const V3 hit = tt * s - sg.p;
      const double x = dot(hit, sg.sx) / g.qx, y = dot(hit, sg.sy) / g.qy;
      EXPECT_NEAR(t.num(i, "x"), x, 2e-3) << i;
      EXPECT_NEAR(t.num(i, "y"), y, 2e-3) << i;
      // The rounded position has to lie on the very segment the truth names.
      EXPECT_GE(std::lround(x), sg.x1);
      EXPECT_LE(std::lround(x), sg.x2);
      EXPECT_GE(std::lround(y), sg.y1);
      EXPECT_LE(std::lround(y), sg.y2);
      // Model factors.
      auto rel = [](double want) { return 2e-3 * std::abs(want) + 1e-12; };
      EXPECT_NEAR(t.num(i, "d"), 1 / ql, 1e-4);
      EXPECT_NEAR(t.num(i, "offset"), offset, 2e-7);
      const double sigma = im.num(row, "mos1") + im.num(row, "mos2") * ql;
      EXPECT_NEAR(t.num(i, "sigma"), sigma, rel(sigma));
      // Equals 1 on the sphere and 0.607 at an offset of one sigma.
      const double pfrac = std::exp(-0.5 * offset * offset / (sigma * sigma));
      EXPECT_NEAR(t.num(i, "pfrac"), pfrac, rel(pfrac));
      // The same Gaussian normalised to unit area over the offset, so it is a density and may
      // exceed 1.
      const double q1 = pfrac / (sigma * std::sqrt(2 * M_PI));
      EXPECT_NEAR(t.num(i, "q1"), q1, rel(q1));
      const V3 su = unit(s);
      // The cross product of two unit vectors has length sin(2 theta); at 2 theta = 30 degrees the
      // factor is 2.
      const double lorentz = 1 / norm(cross(su, b0));
      EXPECT_NEAR(t.num(i, "lorentz"), lorentz, rel(lorentz));
      // e1 is perpendicular to both beam and polarisation normal, e2 lies along the normal's part
      // across the beam. Each squared cross product is 1 minus the squared projection, so straight
      // ahead the factor is 1 for any polarisation fraction.
      const V3 e1 = unit(cross(b0, pn)), e2 = cross(b0, e1);
      const double polar = pol * std::pow(norm(cross(su, e1)), 2) +
                           (1 - pol) * std::pow(norm(cross(su, e2)), 2);
      EXPECT_NEAR(t.num(i, "polar"), polar, rel(polar));
      // Path length through the sensor per unit thickness: 1 at normal incidence, 2 at 60 degrees.
      const double obl = 1 / std::abs(dot(su, sg.sn));
      const double air = std::exp(-mu_air * norm(tt * s));
      EXPECT_NEAR(t.num(i, "air"), air, rel(air));
      // Absorbed fraction relative to normal incidence, so a perpendicular ray gives exactly 1.
      const double sensor = (1 - std::exp(-mu * thick * obl)) / (1 - std::exp(-mu * thick));
      EXPECT_NEAR(t.num(i, "sensor"), sensor, rel(sensor));
      const double qq = q1 * lorentz * polar * air * sensor;
      EXPECT_NEAR(t.num(i, "Q"), qq, rel(qq));
      const double it = itrue.at(
          {t.integer(i, "h_asu"), t.integer(i, "k_asu"), t.integer(i, "l_asu")});
      EXPECT_NEAR(t.num(i, "i_true"), it, rel(it));
      // A positive B-factor raises the intensity with resolution in this sign convention.
      const double j = im.num(row, "scale") * std::exp(im.num(row, "bfactor") * ql * ql) * it;
      EXPECT_NEAR(t.num(i, "J"), j, rel(j));
      EXPECT_NEAR(t.num(i, "photons"), j * qq, rel(j * qq));
      // Spot centre: moved by the mean depth of absorption along the ray.
      const double path = thick * obl;
      // Mean of an exponential absorption law cut off at the path length. For mu * path = 1 it is
      // 0.418 of the path, and it tends to half the path for weak absorption; expm1 keeps digits
      // when mu * path is small.
      const double depth = 1 / mu - path / std::expm1(mu * path);
      // Only the component within the segment's plane moves the spot, so a perpendicular ray is
      // not shifted.
      const V3 shift = depth * (su - dot(su, sg.sn) * sg.sn);
      EXPECT_NEAR(t.num(i, "xobs") - t.num(i, "x"), dot(shift, sg.sx) / g.qx, 2e-3);
      EXPECT_NEAR(t.num(i, "yobs") - t.num(i, "y"), dot(shift, sg.sy) / g.qy, 2e-3);
      // Stops at the first bad row, as one wrong formula would otherwise report every reflection.
      if (HasFailure()) return;
    }
    // Each segment must have received at least one reflection, or its geometry went untested.
    EXPECT_EQ(per_segment.size(), g.segments.size());
  }
}

// Photons of a pixel: (value - dark) / gain.
struct Photons {
  std::vector<int32_t> px;
  int nx = 0, ny = 0, dark = 0;
  double gain = 1;
  // Pixels are 1-based and stored row by row, so (1, 1) is px[0]. No range check is made; callers
  // keep x and y inside the image.
  int32_t raw(int x, int y) const { return px[static_cast<size_t>(y - 1) * nx + (x - 1)]; }
  // With dark 7 and gain 2 a value of 27 is 10 photons.
  double at(int x, int y) const { return (raw(x, y) - dark) / gain; }
};

// Expected background photons per pixel from the documented model
// (constant plus a Gaussian ring in 1/d), computed here from the geometry.
std::vector<double> background_model(const test::TruthRun& r, const Geometry& g, int nx, int ny) {
  std::vector<double> bg(static_cast<size_t>(nx) * ny, 0.0);
  const double b0 = r.num("background"), ring = r.num("ring"), rs = 1 / r.num("ring_d"),
               rw = r.num("ring_width");
  for (int y = 1; y <= ny; ++y)
    for (int x = 1; x <= nx; ++x) {
      const int k = g.segment_of(x, y);
      // Pixels outside all segments keep an expectation of 0.
      if (k < 0) continue;
      const V3 sdir = (1 / g.lambda) * unit(g.pixel(k, x, y));
      // The length of the difference between scattered and incident wave vectors is 1/d, the unit
      // in which the ring is described.
      const double s = norm(sdir - g.s0);
      bg[static_cast<size_t>(y - 1) * nx + (x - 1)] =
          b0 + ring * std::exp(-0.5 * std::pow((s - rs) / rw, 2));
    }
  return bg;
}

// Pixels not to use: the truth's hot and dead pixels.
std::vector<char> defects(const SimRun& run, int nx, int ny) {
  // Uses the same flat index as Photons, and one defect list serves all images of the run. The
  // listed coordinates must fit nx by ny, since they are not checked.
  std::vector<char> bad(static_cast<size_t>(nx) * ny, 0);
  for (size_t i = 0; i < run.pixels->size(); ++i)
    bad[static_cast<size_t>(run.pixels->integer(i, "y") - 1) * nx +
        (run.pixels->integer(i, "x") - 1)] = 1;
  return bad;
}

Photons photons_of(const SimRun& run, int image) {
  Photons p;
  ImageHeader h;
  p.px = read_ours(run.image(image), h);
  p.nx = h.nx;
  p.ny = h.ny;
  p.dark = static_cast<int>(run.info->num("dark"));
  p.gain = run.info->num("gain");
  return p;
}

// Sums photons in a box around each usable spot and turns the deviation from the expected total
// into a z value. Single values, their mean and their variance are then tested, so both outliers
// and small systematic errors are caught.
TEST_F(SimulatedImages, BoxSumsAndCentroidsMatchTheTruth) {
  const SimRun& run = *plain_;
  const Geometry g(*run.info);
  const test::TruthTable& t = *run.reflections;
  const int half = 4;  // box of 9 x 9 pixels
  std::vector<double> z, dx, dy;
  for (int image : {1, 3, 6}) {
    const Photons p = photons_of(run, image);
    ASSERT_FALSE(p.px.empty());
    const std::vector<double> bg = background_model(*run.info, g, p.nx, p.ny);
    const std::vector<char> bad = defects(run, p.nx, p.ny);
    // Holds all reflections of the image, weak ones included, because the isolation check below
    // must see every neighbour.
    std::vector<size_t> rows;
    for (size_t i = 0; i < t.size(); ++i)
      if (t.integer(i, "image") == image) rows.push_back(i);
    for (size_t i : rows) {
      if (t.num(i, "photons") < 20 || t.num(i, "frac_valid") < 0.9999) continue;
      // The box is centred on the observed position, which includes the shift by absorption depth,
      // as that is where the photons were recorded.
      const int cx = static_cast<int>(std::lround(t.num(i, "xobs")));
      const int cy = static_cast<int>(std::lround(t.num(i, "yobs")));
      // A neighbour disqualifies the spot when it is under 10 pixels away in both directions. The
      // box reaches 4 pixels, which leaves room for the neighbour's tail.
      bool isolated = true;
      for (size_t o : rows)
        if (o != i && t.num(o, "photons") > 0.05 &&
            std::abs(t.num(o, "xobs") - cx) < 2 * half + 2 &&
            std::abs(t.num(o, "yobs") - cy) < 2 * half + 2)
          isolated = false;
      if (!isolated) continue;
      double sum = 0, expect_bg = 0, mx = 0, my = 0;
      bool usable = true;
      for (int y = cy - half; y <= cy + half && usable; ++y)
        for (int x = cx - half; x <= cx + half && usable; ++x) {
          // This check must precede the indexing below, which has none of its own.
          if (x < 1 || y < 1 || x > p.nx || y > p.ny) {
            usable = false;
            break;
          }
          const size_t at = static_cast<size_t>(y - 1) * p.nx + (x - 1);
          // Negative values mark pixels without a measurement. One such pixel drops the whole box,
          // since a partial sum cannot be compared with the full expectation.
          if (p.raw(x, y) < 0 || bad[at]) usable = false;
          sum += p.at(x, y);
          expect_bg += bg[at];
          // Background is removed before weighting by position; otherwise the centroid would be
          // drawn towards the box centre.
          mx += (p.at(x, y) - bg[at]) * x;
          my += (p.at(x, y) - bg[at]) * y;
        }
      if (!usable) continue;
      const double want = t.num(i, "photons");
      // Centroid scatter falls with the square root of the photons, so only strong spots can meet
      // the tight limits below.
      if (want > 300) {
        dx.push_back(mx / (sum - expect_bg) - t.num(i, "xobs"));
        dy.push_back(my / (sum - expect_bg) - t.num(i, "yobs"));
      }
      // The variance of a Poisson count is its mean, here background plus spot. For want = 100,
      // background 44 and sum 156, z = 12 / 12 = 1.
      z.push_back((sum - expect_bg - want) / std::sqrt(expect_bg + want));
      EXPECT_LT(std::abs(z.back()), 5.5) << "image " << image << " row " << i;
    }
  }
  ASSERT_GE(z.size(), 60u);
  double mean = 0, var = 0;
  for (double v : z) mean += v / z.size();
  for (double v : z) var += (v - mean) * (v - mean) / (z.size() - 1);
  // The mean of n unit-variance values scatters by 1 / sqrt(n), so this allows four standard
  // errors, 0.5 for n = 64.
  EXPECT_LT(std::abs(mean), 4 / std::sqrt(static_cast<double>(z.size())));
  // Pure counting noise gives a variance near 1: a larger one means errors beyond Poisson, a
  // smaller one too little noise.
  EXPECT_GT(var, 0.75);
  EXPECT_LT(var, 1.3);
  // Centroids of the strong spots sit on the truth centres.
  ASSERT_GE(dx.size(), 30u);
  for (const std::vector<double>* d : {&dx, &dy}) {
    double m = 0, worst = 0;
    for (double v : *d) {
      m += v / d->size();
      worst = std::max(worst, std::abs(v));
    }
    // The mean exposes a common shift of all spots, the largest deviation a single misplaced one.
    EXPECT_LT(std::abs(m), 0.04);
    EXPECT_LT(worst, 0.4);
  }
}

// z values of the photon sums over non-overlapping 5 x 5 windows of usable
// pixels against the background model.
std::vector<double> window_z(const SimRun& run, int image) {
  const Geometry g(*run.info);
  const Photons p = photons_of(run, image);
  const std::vector<double> bg = background_model(*run.info, g, p.nx, p.ny);
  const std::vector<char> bad = defects(run, p.nx, p.ny);
  std::vector<double> z;
  // Incomplete windows at the right and lower edges are left out.
  for (int y0 = 1; y0 + 4 <= p.ny; y0 += 5)
    for (int x0 = 1; x0 + 4 <= p.nx; x0 += 5) {
      double sum = 0, want = 0;
      bool usable = true;
      for (int y = y0; y < y0 + 5; ++y)
        for (int x = x0; x < x0 + 5; ++x) {
          const size_t at = static_cast<size_t>(y - 1) * p.nx + (x - 1);
          if (p.raw(x, y) < 0 || bad[at]) usable = false;
          sum += p.at(x, y);
          want += bg[at];
        }
      // The expected count must be positive here, so windows lying wholly between segments have to
      // be rejected through their negative pixels.
      if (usable) z.push_back((sum - want) / std::sqrt(want));
    }
  return z;
}

TEST_F(SimulatedImages, BlankImageHoldsBackgroundOnly) {
  const SimRun& run = *plain_;
  // Row 1 is image 2, which the fixture asked to be blank.
  ASSERT_EQ(run.images->text(1, "kind"), "blank");
  for (size_t i = 0; i < run.reflections->size(); ++i)
    ASSERT_NE(run.reflections->integer(i, "image"), 2);
  const std::vector<double> blank = window_z(run, 2);
  ASSERT_GT(blank.size(), 5000u);
  double chi2 = 0;
  // No mean is subtracted, so a wrong background level raises this as well as excess scatter. With
  // 5000 windows its standard deviation is about sqrt(2 / 5000) = 0.02.
  for (double v : blank) chi2 += v * v / blank.size();
  EXPECT_NEAR(chi2, 1.0, 0.06);
  // A single faint spot would vanish in the average but stands out in the largest window.
  EXPECT_LT(*std::max_element(blank.begin(), blank.end()), 5.5);
  // The same measure sees the spots of a hit image.
  const std::vector<double> hit = window_z(run, 1);
  EXPECT_GT(*std::max_element(hit.begin(), hit.end()), 30.0);
}

}  // namespace
}  // namespace zirp
