// Geometry refinement on a synthetic still image: a known crystal, beam and
// detector (one segment, or two side by side) give exact spot positions by
// the test's own still construction and ray-plane intersection; observed
// positions carry Gaussian noise. The refinement starts from perturbed
// geometry and must recover the truth. The projection derivatives are
// checked against central differences of the same independent prediction,
// perturbed as the solvers apply their shifts.
#include "lib/geometry_refinement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "diffraction_fixture.hpp"

namespace zirp {
namespace {

using test::M3;
using test::V3;

// ---- The synthetic image ----

struct SegmentTruth {
  M3 eds = test::rotation({0, 0, 1}, 0.0);  // axes in the detector frame
  // The origin is in pixels and is multiplied by the pixel size before use; fs is a length along
  // the segment normal in the units of the detector distance. All zero with unturned axes means
  // that the segment lies in the detector plane.
  double orgxs = 0, orgys = 0, fs = 0;
  // The range is half open: xmin belongs to the segment and xmax does not, so two segments can
  // meet at a column without sharing it.
  double xmin = 0, xmax = 2000;  // image columns the segment covers
};

// The default is a crystal with reciprocal axes 1/50, 1/60 and 1/70 at right angles, turned 40
// degrees, and a detector slightly out of square with the beam. Tests change single members of a
// copy. The value 4 of ics leaves the three axis lengths free in a cell refinement; the value 1
// frees all six cell parameters.
struct Truth {
  V3 s0 = test::mul(1.0 / test::norm({0.003, -0.002, 1.0}), {0.003, -0.002, 1.0});  // 1 A
  M3 u = test::rotation({1, 2, 3}, 40.0);
  std::array<double, 6> rcell{1 / 50.0, 1 / 60.0, 1 / 70.0, 90, 90, 90};
  int ics = 4;
  double orgx = 1010, orgy = 990, dist = 100;
  M3 ed = test::rotation({0.2, -0.1, 1.0}, 3.0);
  double qx = 0.1, qy = 0.1;
  std::vector<SegmentTruth> seg{SegmentTruth{}};
};

// The columns are the three reciprocal axes in the laboratory frame, so multiplying by (h, k, l)
// gives the reciprocal vector of a reflection.
M3 reciprocal_basis(const Truth& t) { return test::compose(t.u, test::standard_basis(t.rcell)); }

// Vector from the crystal to pixel (0, 0) of the detector plane: out along the normal by the
// distance, then back along both axes by the origin. With the default values that is 100 along the
// normal, -101 along the first axis and -99 along the second.
V3 detector_origin(const Truth& t) {
  return test::sub(test::sub(test::mul(t.dist, test::col(t.ed, 2)),
                             test::mul(t.orgx * t.qx, test::col(t.ed, 0))),
                   test::mul(t.orgy * t.qy, test::col(t.ed, 1)));
}

// The segment axes are given relative to the detector, so the detector matrix has to be applied
// last to bring them into the laboratory frame.
M3 segment_axes(const Truth& t, int k) { return test::compose(t.ed, t.seg[k].eds); }

// Added to detector_origin, this gives the zero point of the segment's own pixel coordinates. It
// uses the turned segment axes, so turning a segment whose origin or fs is not zero also moves its
// offset.
V3 segment_offset(const Truth& t, int k) {
  const M3 a = segment_axes(t, k);
  const SegmentTruth& s = t.seg[k];
  return test::sub(
      test::sub(test::mul(s.fs, test::col(a, 2)), test::mul(s.orgxs * t.qx, test::col(a, 0))),
      test::mul(s.orgys * t.qy, test::col(a, 1)));
}

// Parallel arrays, one element per spot, so anything that adds or removes spots has to treat all
// six alike. Segment numbers count from 1, while the tests index their segment vectors from 0.
struct Observed {
  std::vector<int16_t> ih, ik, il, iseg;
  std::vector<float> x, y;
  IndexedSpots spots() const { return {ih, ik, il, iseg, x, y}; }
  std::size_t size() const { return ih.size(); }
};

// Every reflection within `tau_max` degrees of the Ewald sphere (and at
// least `tau_min` from it) and 1.5 A resolution, on the segment whose
// columns hold its ray's intersection.
Observed generate(const Truth& t, double noise, unsigned seed, double tau_max = 0.25,
                  double tau_min = 0.0) {
  // The generator is seeded by the caller, so a test sees the same spots on each run, and two
  // calls with the same arguments agree.
  std::mt19937 gen(seed);
  std::normal_distribution<double> g(0.0, noise);
  const M3 b = reciprocal_basis(t);
  const double rmax = 1.0 / 1.5;
  // The index cap can act before the resolution limit: along the 70 A axis, index 40 lies at 40/70
  // = 0.571, still below rmax = 0.667. Spots beyond the cap are simply not generated.
  const int hmax = 40;
  Observed o;
  for (int h = -hmax; h <= hmax; ++h)
    for (int k = -hmax; k <= hmax; ++k)
      for (int l = -hmax; l <= hmax; ++l) {
        const V3 r = test::times(b, {double(h), double(k), double(l)});
        if (test::norm(r) >= rmax || (h == 0 && k == 0 && l == 0)) continue;
        const auto st = test::still_construction(t.s0, r);
        // The distance from the sphere is tested on its absolute value, so spots on both sides are
        // taken. With tau_min above zero the result is a band, which the test of the half-degree
        // cut uses.
        if (!st || std::abs(st->tau) >= tau_max || std::abs(st->tau) < tau_min) continue;
        for (int s = 0; s < static_cast<int>(t.seg.size()); ++s) {
          const M3 a = segment_axes(t, s);
          const auto hit =
              test::ray_plane(st->s, test::add(detector_origin(t), segment_offset(t, s)),
                              test::col(a, 0), test::col(a, 1));
          if (!hit) continue;
          // The intersection comes back as lengths along the segment axes; dividing by the pixel
          // size gives the pixel position.
          const double x = (*hit)[0] / t.qx, y = (*hit)[1] / t.qy;
          // The limits are applied to the exact position, before the noise, so a noisy position
          // may lie slightly outside its segment.
          if (x < t.seg[s].xmin || x >= t.seg[s].xmax || y < 0 || y >= 2000) continue;
          o.ih.push_back(int16_t(h));
          o.ik.push_back(int16_t(k));
          o.il.push_back(int16_t(l));
          o.iseg.push_back(int16_t(s + 1));
          o.x.push_back(float(x + g(gen)));
          o.y.push_back(float(y + g(gen)));
          // The first segment that holds the position takes the spot, so a reflection is listed at
          // most once.
          break;
        }
      }
  return o;
}

// The geometry as the callers hold it (single precision).
struct Geometry {
  ImageGeometry g;
  CrystalOrientation c;
  std::vector<DetectorSegment> seg;
  Cell rcell_std{};
};

// Copies the elements in order, so the source and the result must share the same storage layout.
Mat3 to_float(const M3& m) {
  Mat3 f{};
  for (int i = 0; i < 9; ++i) f[i] = float(m[i]);
  return f;
}

// Rounding to single precision makes even an unperturbed start differ a little from the truth,
// which is one reason why the recovery tests work with tolerances.
Geometry as_input(const Truth& t) {
  Geometry x;
  x.g.beam = {float(t.s0[0]), float(t.s0[1]), float(t.s0[2])};
  x.c.umat = to_float(t.u);
  for (int i = 0; i < 6; ++i) x.c.rcell[i] = float(t.rcell[i]);
  x.g.ORGX = float(t.orgx);
  x.g.ORGY = float(t.orgy);
  x.g.F = float(t.dist);
  x.g.ED = to_float(t.ed);
  for (const SegmentTruth& s : t.seg)
    x.seg.push_back({to_float(s.eds), float(s.orgxs), float(s.orgys), float(s.fs)});
  x.g.segments = x.seg;
  return x;
}

struct Outcome {
  int32_t istat = 0;
  std::vector<Vec3> rmsseg;
  std::vector<int32_t> nused;
  RefinementStats stats;
};

// Runs the refinement on geo in place. The result vectors are filled with nines first, so zeros or
// counts found there afterwards must have been written by the refinement. They are reached through
// r.stats, which refers to r's own vectors; these must therefore be sized before they are handed
// over.
Outcome refine(const RefinementRequest& req, const Observed& obs, Geometry& geo) {
  Outcome r;
  const std::size_t n = geo.seg.size();
  r.rmsseg.assign(n, {9, 9, 9});
  r.nused.assign(n, 9);
  r.stats.rmsseg = r.rmsseg;
  r.stats.nused = r.nused;
  // The segments travel separately from the image geometry: they are put in just before the call
  // and taken back after it, so geo.seg shows any change to them.
  geo.g.segments = geo.seg;
  r.istat = refxytau(req, obs.spots(), geo.g, geo.c, r.stats);
  geo.seg = geo.g.segments;
  return r;
}

// One text per segment. Callers keep the vector in a named local, because the request only refers
// to it and must not outlive it.
std::vector<std::string_view> no_jobs(std::size_t n) {
  return std::vector<std::string_view>(n, "");
}

// Settings shared by the tests; a test that needs another limit changes the returned request. With
// minsegobs at 20 the segments in these images have spots to spare, so a segment is held fixed
// only where a test raises the limit.
RefinementRequest request(const Truth& t, std::string_view refine,
                          std::span<const std::string_view> jobs) {
  RefinementRequest q;
  q.maxcyc = 50;
  q.refine = refine;
  q.refjobs = jobs;
  q.minsegobs = 20;
  q.abstyp = 0;
  q.ics = t.ics;
  q.qx = float(t.qx);
  q.qy = float(t.qy);
  q.maxerr = 40.0f;
  return q;
}

// For nearly parallel vectors rounding can lift the cosine just above 1, where acos gives NaN;
// fmin prevents that.
double angle_deg(const V3& a, const V3& b) {
  return std::acos(std::fmin(1.0, test::dotp(a, b) / (test::norm(a) * test::norm(b)))) * 180.0 /
         M_PI;
}

V3 to_v3(const Vec3& v) { return {v[0], v[1], v[2]}; }

M3 to_m3(const Mat3& m) {
  M3 d{};
  for (int i = 0; i < 9; ++i) d[i] = m[i];
  return d;
}

// Reciprocal basis of the caller's geometry.
M3 basis_of(const CrystalOrientation& g) {
  // The callers' cell is widened to double before the basis is built, so the comparison with the
  // truth adds no further single-precision error.
  std::array<double, 6> c{};
  for (int i = 0; i < 6; ++i) c[i] = g.rcell[i];
  return test::compose(to_m3(g.umat), test::standard_basis(c));
}

// Compares for exact equality, since a geometry that was not refined must come back unchanged and
// not merely close. The detector axes ED are not part of the comparison. The loop follows a's
// segments, so b needs at least as many.
bool same_geometry(const Geometry& a, const Geometry& b) {
  bool same = a.g.beam == b.g.beam && a.c.umat == b.c.umat && a.c.rcell == b.c.rcell &&
              a.g.ORGX == b.g.ORGX && a.g.ORGY == b.g.ORGY && a.g.F == b.g.F;
  for (std::size_t k = 0; k < a.seg.size(); ++k)
    same = same && a.seg[k].eds == b.seg[k].eds && a.seg[k].orgxs == b.seg[k].orgxs &&
           a.seg[k].orgys == b.seg[k].orgys && a.seg[k].fs == b.seg[k].fs;
  return same;
}

// ---- Perturbations of the categories a refinement frees ----

enum Category : unsigned { kBeam = 1, kOrient = 2, kCell = 4, kDist = 8, kOrigin = 16 };

// Works on its own copy of the truth and changes only the categories named in the mask. The shifts
// are many times the tolerances of expect_recovered: 0.1 degrees against 0.005 for the beam and
// 0.5 against 0.05 for the distance. A refinement that does nothing therefore fails.
Truth perturbed(Truth t, unsigned what) {
  // The turning axis is perpendicular to the beam, so the full 0.1 degrees go into its direction
  // while its length, and with it the wavelength, stays the same.
  if (what & kBeam) t.s0 = test::times(test::rotation(test::crossp(t.s0, {1, 0, 0}), 0.1), t.s0);
  if (what & kOrient) t.u = test::compose(test::rotation({0.3, -1.0, 0.4}, 0.5), t.u);
  if (what & kCell) {
    t.rcell[0] *= 1.01;
    t.rcell[1] *= 0.99;
    t.rcell[2] *= 1.01;
    // Angles are changed only where the refinement may free them. With ics 4 they are held, so a
    // change here could not be undone.
    if (t.ics == 1) {
      t.rcell[3] += 0.5;
      t.rcell[5] -= 0.5;
    }
  }
  if (what & kDist) t.dist += 0.5;
  if (what & kOrigin) {
    t.orgx += 2.0;
    t.orgy -= 2.0;
  }
  return t;
}

// Freed categories must lie near the truth, the others must still have their starting values. The
// mask has to match what the refinement text really frees, which can be less than the words
// suggest: " BEAM POSITION" frees the distance but not the detector origin.
void expect_recovered(const Truth& truth, const Geometry& start, const Geometry& got, unsigned what,
                      const std::string& label) {
  const ImageGeometry& g = got.g;
  const CrystalOrientation& c = got.c;
  if (what & kBeam) {
    EXPECT_LT(angle_deg(to_v3(g.beam), truth.s0), 0.005) << label;
  } else {
    EXPECT_EQ(g.beam, start.g.beam) << label;
  }
  if (what & (kOrient | kCell)) {
    // Orientation and cell are judged together through the basis vectors, since these are what the
    // spot positions depend on: first the direction of each axis, then its length relative to the
    // truth.
    const M3 b = basis_of(c), bt = reciprocal_basis(truth);
    for (int j = 0; j < 3; ++j) {
      EXPECT_LT(angle_deg(test::col(b, j), test::col(bt, j)), 0.01)
          << label << " basis vector " << j;
      EXPECT_NEAR(test::norm(test::col(b, j)) / test::norm(test::col(bt, j)), 1.0, 5e-4)
          << label << " basis vector " << j;
    }
  }
  if (!(what & kOrient)) {
    EXPECT_EQ(c.umat, start.c.umat) << label;
  }
  if (!(what & kCell)) {
    EXPECT_EQ(c.rcell, start.c.rcell) << label;
  }
  if (what & kDist) {
    EXPECT_NEAR(g.F, truth.dist, 0.05) << label;
  }
  if (what & kOrigin) {
    EXPECT_NEAR(g.ORGX, truth.orgx, 0.1) << label;
    EXPECT_NEAR(g.ORGY, truth.orgy, 0.1) << label;
  }
  // A position not freed stays (written back through single precision
  // when the text names POSITION).
  if (!(what & kDist)) {
    EXPECT_NEAR(g.F, start.g.F, 1e-4) << label;
  }
  if (!(what & kOrigin)) {
    EXPECT_NEAR(g.ORGX, start.g.ORGX, 1e-3) << label;
    EXPECT_NEAR(g.ORGY, start.g.ORGY, 1e-3) << label;
  }
}

// The global entries are 0 and 1 for the beam, 2 to 4 for the orientation, 5 to 10 for the cell
// and 11 to 13 for the detector shifts, the last of them along the normal. The table fixes which
// of them a text frees.
TEST(GeometryRefinement, ModesAndFreeParametersOfRefineTexts) {
  struct Case {
    std::string_view refine;
    int ics;
    int mode;
    std::vector<int> free;  // free global entries, 0-based
  };
  // Some combinations free fewer shifts than POSITION alone: with BEAM only the distance, with
  // CELL only the two in-plane shifts, with both none. BEAM or ORIENTATION as the very first
  // characters select mode 1 but free nothing, while CELL works there because its count is passed
  // in separately.
  const std::vector<Case> cases = {
      {" BEAM", 4, 1, {0, 1}},
      {" ORIENTATION", 4, 1, {2, 3, 4}},
      {" CELL", 4, 1, {5, 6, 7}},
      {" CELL", 1, 1, {5, 6, 7, 8, 9, 10}},
      {"CELL", 8, 1, {5}},
      {" CELL", 0, 1, {}},
      {" BEAM ORIENTATION CELL", 5, 1, {0, 1, 2, 3, 4, 5, 6}},
      {" BEAM POSITION", 4, 1, {0, 1, 13}},
      {" CELL POSITION", 4, 1, {5, 6, 7, 11, 12}},
      {" BEAM CELL POSITION", 4, 1, {0, 1, 5, 6, 7}},
      {" ORIENTATION POSITION", 4, 1, {2, 3, 4, 11, 12, 13}},
      {"BEAM", 4, 1, {}},
      {"ORIENTATION", 4, 1, {}},
      {" POSITION", 4, 3, {11, 12, 13}},
      {" SEGMENT POSITION", 4, 3, {11, 12, 13}},
      {" SEGMENT", 4, 2, {}},
      {"", 4, 0, {}},
      {" DISTANCE", 4, 0, {}},
  };
  for (const Case& c : cases) {
    const int mode = refinement_mode(c.refine);
    EXPECT_EQ(mode, c.mode) << c.refine;
    // The number of cell parameters is worked out here and passed on, so the map test relies on
    // ncs: 3 for ics 4, 6 for ics 1, 1 for ics 8 and 0 for ics 0.
    const int ncell = c.refine.find("CELL") != std::string_view::npos ? ncs(c.ics) : 0;
    std::array<int32_t, kGlobalEntries> map{};
    const int n = global_parameter_map(c.refine, mode, ncell, map);
    EXPECT_EQ(n, static_cast<int>(c.free.size())) << c.refine;
    std::array<int32_t, kGlobalEntries> want{};
    // The map holds the number of the unknown, counted from 1, or 0 for a fixed entry. For " CELL
    // POSITION" with ics 4, entries 5, 6 and 7 get 1, 2 and 3, and entries 11 and 12 get 4 and 5.
    for (std::size_t i = 0; i < c.free.size(); ++i) want[c.free[i]] = static_cast<int32_t>(i + 1);
    EXPECT_EQ(map, want) << c.refine;
  }
  // Segment maps: per segment, numbered on their own, only with enough spots.
  const std::vector<std::string_view> jobs = {"POSITION ORIENTATION", "ORIENTATION", "POSITION",
                                              "ORIENTATION"};
  // The limit passed below is 50, so a segment with exactly 50 spots is refined and the last one,
  // with 49, is not.
  const std::vector<int32_t> nused = {50, 50, 50, 49};
  // Six entries for each of four segments, three shifts and then three rotations. The sevens
  // reveal any entry that the call fails to write.
  std::vector<int32_t> map(24, 7);
  segment_parameter_map(jobs, nused, 50, map);
  EXPECT_EQ(map, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 0, 0, 0, 1, 2, 3,
                                       1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// For each text, exactly the categories it can correct are perturbed and must be recovered. That
// is why the detector stays correct in the last case: BEAM, CELL and POSITION together free no
// detector shift.
TEST(GeometryRefinement, RecoversPerturbedGeometryForEachRefineCombination) {
  struct Case {
    std::string_view refine;
    int ics;
    unsigned what;
  };
  const std::vector<Case> cases = {
      {" BEAM", 4, kBeam},
      {" ORIENTATION", 4, kOrient},
      {" CELL", 4, kCell},
      {" POSITION", 4, kDist | kOrigin},
      {"SEGMENT POSITION", 4, kDist | kOrigin},
      {" ORIENTATION CELL", 1, kOrient | kCell},
      {" BEAM ORIENTATION CELL", 4, kBeam | kOrient | kCell},
      {" BEAM POSITION", 4, kBeam | kDist},
      {" ORIENTATION POSITION", 4, kOrient | kDist | kOrigin},
      {" CELL POSITION", 4, kCell | kOrigin},
      {" ORIENTATION CELL POSITION", 1, kOrient | kCell | kOrigin},
      {" BEAM ORIENTATION CELL POSITION", 4, kBeam | kOrient | kCell},
  };
  for (const Case& c : cases) {
    Truth truth;
    truth.ics = c.ics;
    // With ics 1 all six parameters are free, so a cell with three different oblique angles is
    // used.
    if (c.ics == 1) truth.rcell = {0.021, 0.018, 0.015, 85.0, 95.0, 100.0};
    const Observed obs = generate(truth, 0.1, 17);
    ASSERT_GT(obs.size(), 200u);
    const Geometry start = as_input(perturbed(truth, c.what));
    Geometry geo = start;
    const auto jobs = no_jobs(1);
    const Outcome r = refine(request(truth, c.refine, jobs), obs, geo);
    const std::string label(c.refine);
    ASSERT_GT(r.istat, 0) << label;
    // At least nine tenths of the spots must survive the outlier cuts, so that a good fit cannot
    // be reached by discarding most of the data.
    EXPECT_GT(r.istat, static_cast<int>(obs.size() * 9 / 10)) << label;
    EXPECT_EQ(r.nused[0], r.istat);
    // Noise of 0.1 pixel in each coordinate gives a combined deviation of about 0.1 x sqrt(2) =
    // 0.14 pixel. The upper limit catches a poor fit, the lower one a deviation too small for the
    // noise put in.
    EXPECT_LT(r.stats.rmsxy, 0.2f) << label;
    EXPECT_GT(r.stats.rmsxy, 0.1f) << label;
    expect_recovered(truth, start, geo, c.what, label);
  }
}

// Two segments side by side: the refinement of the global geometry uses
// both, and segment mode recovers a shifted and rotated segment.
TEST(GeometryRefinement, TwoSegmentDetector) {
  Truth truth;
  truth.seg = {SegmentTruth{}, SegmentTruth{}};
  // The image is split at column 1000: segment 1 takes the columns below it, segment 2 those from
  // 1000 on. Both are still in their nominal position.
  truth.seg[0].xmax = 1000;
  truth.seg[1].xmin = 1000;

  {
    const Observed obs = generate(truth, 0.1, 5);
    const Geometry start = as_input(perturbed(truth, kOrient | kDist | kOrigin));
    Geometry geo = start;
    const auto jobs = no_jobs(2);
    const Outcome r = refine(request(truth, " ORIENTATION POSITION", jobs), obs, geo);
    ASSERT_GT(r.istat, 0);
    EXPECT_GT(r.nused[0], 50);
    EXPECT_GT(r.nused[1], 50);
    // Every spot used belongs to one of the two segments, so the counts per segment must add up to
    // the returned total.
    EXPECT_EQ(r.nused[0] + r.nused[1], r.istat);
    expect_recovered(truth, start, geo, kOrient | kDist | kOrigin, "two segments");
  }

  // Segment 2 is really shifted and turned; the caller's model has it
  // nominal. The outlier test measures every spot against the medians of
  // all segments, so the misplacement stays within about a pixel.
  Truth moved = truth;
  // The two turns are small but visible: 0.015 degrees is about 2.6 x 10^-4 radians, some five
  // times the tolerance of 5 x 10^-5 on the matrix elements below.
  moved.seg[1].eds =
      test::compose(test::rotation({0, 0, 1}, 0.015), test::rotation({1, 0.5, 0}, 0.03));
  moved.seg[1].orgxs = 0.4;
  moved.seg[1].orgys = -0.3;
  moved.seg[1].fs = 0.05;
  const Observed obs = generate(moved, 0.1, 6);
  struct Case {
    std::vector<std::string_view> jobs;
    bool position, orientation;
  };
  for (const Case& c : std::vector<Case>{{{"", "POSITION ORIENTATION"}, true, true},
                                         {{"POSITION", "ORIENTATION POSITION"}, true, true}}) {
    // The refinement starts from the nominal layout while the spots come from the moved one, so
    // the whole correction has to come out in segment 2.
    const Geometry start = as_input(truth);
    Geometry geo = start;
    const Outcome r = refine(request(truth, "SEGMENT", c.jobs), obs, geo);
    ASSERT_GT(r.istat, 0);
    const DetectorSegment& s2 = geo.seg[1];
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(s2.eds[i], moved.seg[1].eds[i], 5e-5) << "eds " << i;
    EXPECT_NEAR(s2.orgxs, moved.seg[1].orgxs, 0.1);
    EXPECT_NEAR(s2.orgys, moved.seg[1].orgys, 0.1);
    EXPECT_NEAR(s2.fs, moved.seg[1].fs, 0.02);
    // The first two entries are the deviations in x and y separately, so the limit lies just above
    // the noise of 0.1 pixel and not above the combined 0.14.
    EXPECT_LT(r.rmsseg[1][0], 0.15f);
    EXPECT_LT(r.rmsseg[1][1], 0.15f);
    // Segment 1 was right: refined or not, it stays where it was.
    EXPECT_NEAR(geo.seg[0].orgxs, 0.0, 0.05);
    EXPECT_NEAR(geo.seg[0].fs, 0.0, 0.02);
    // The global geometry is not refined in segment mode.
    EXPECT_EQ(geo.g.beam, start.g.beam);
    EXPECT_EQ(geo.g.ORGX, start.g.ORGX);
    EXPECT_EQ(geo.g.F, start.g.F);
  }
  // Too few spots on the segment: its parameters stay as they were.
  {
    Geometry geo = as_input(truth);
    const std::vector<std::string_view> jobs = {"", "POSITION ORIENTATION"};
    RefinementRequest q = request(truth, "SEGMENT", jobs);
    // No segment can reach this limit, so nothing is free. The call still counts as a success and
    // returns statistics, but the geometry must be exactly as it was.
    q.minsegobs = 100000;
    const Outcome r = refine(q, obs, geo);
    ASSERT_GT(r.istat, 0);
    EXPECT_TRUE(same_geometry(geo, as_input(truth)));
  }
}

TEST(GeometryRefinement, PlantedOutliersAreDropped) {
  Truth truth;
  Observed obs = generate(truth, 0.1, 9);
  // Taken before the wrong spots are appended, so it is the count that must remain after they are
  // rejected.
  const std::size_t good = obs.size();
  // Ten wrong spots: the positions of real reflections moved by 8 pixels.
  for (std::size_t i = 0; i < 10; ++i) {
    // Picks sources spread over the list, up to index 9 x 17 = 153, so at least 154 spots must
    // have been generated.
    const std::size_t j = i * 17;
    obs.ih.push_back(obs.ih[j]);
    obs.ik.push_back(obs.ik[j]);
    obs.il.push_back(obs.il[j]);
    obs.iseg.push_back(1);
    // The shift of (8, -3) pixels is far above the noise but well inside the request's maxerr of
    // 40, so these spots have to be removed by the outlier test and not by that limit.
    obs.x.push_back(obs.x[j] + 8.0f);
    obs.y.push_back(obs.y[j] - 3.0f);
  }
  const Geometry start = as_input(perturbed(truth, kOrigin));
  Geometry geo = start;
  const auto jobs = no_jobs(1);
  const Outcome r = refine(request(truth, " POSITION", jobs), obs, geo);
  ASSERT_GT(r.istat, 0);
  // An exact count: all ten wrong spots are gone and not a single good one has been lost.
  EXPECT_EQ(r.istat, static_cast<int32_t>(good));
  EXPECT_NEAR(geo.g.ORGX, truth.orgx, 0.05);
  EXPECT_NEAR(geo.g.ORGY, truth.orgy, 0.05);
  EXPECT_LT(r.stats.rmsxy, 0.2f);
}

// Spots whose only fault is their distance from the Ewald sphere. With the
// bulk within 0.05 deg of it, the cut of that residual is its floor of
// 0.5 deg: spots 0.3 to 0.42 deg off stay, spots 0.6 to 0.9 deg off go.
TEST(GeometryRefinement, EwaldDistanceCutHasAFloorOfHalfADegree) {
  Truth truth;
  // The same truth gives three groups without noise: the bulk within 0.05 degrees of the sphere, a
  // near band that must be kept and a far band that must go. Positions are exact, so only the
  // distance from the sphere can tell them apart.
  Observed obs = generate(truth, 0.0, 3, 0.05);
  const Observed near = generate(truth, 0.0, 3, 0.42, 0.3);
  const Observed far = generate(truth, 0.0, 3, 0.9, 0.6);
  ASSERT_GE(obs.size(), 100u);
  const std::size_t extra = 8;  // of each band: few against the bulk
  ASSERT_GE(near.size(), extra);
  ASSERT_GE(far.size(), extra);
  const std::size_t good = obs.size() + extra;
  for (const Observed* band : {&near, &far}) {
    for (std::size_t i = 0; i < extra; ++i) {
      // Takes spots evenly across the band, not its first eight, which would all come from the
      // lowest h values. With 80 spots the indices are 0, 10, 20 and so on up to 70.
      const std::size_t j = i * band->size() / extra;
      obs.ih.push_back(band->ih[j]);
      obs.ik.push_back(band->ik[j]);
      obs.il.push_back(band->il[j]);
      obs.iseg.push_back(band->iseg[j]);
      obs.x.push_back(band->x[j]);
      obs.y.push_back(band->y[j]);
    }
  }
  // The start is the true geometry, so the residuals seen by the cut are those with which the
  // spots were chosen.
  Geometry geo = as_input(truth);
  const auto jobs = no_jobs(1);
  const Outcome r = refine(request(truth, " ORIENTATION", jobs), obs, geo);
  EXPECT_EQ(r.istat, static_cast<int32_t>(good));
  EXPECT_EQ(r.stats.nused[0], static_cast<int32_t>(good));
}

// Runs the refinement once per outcome. Each setup spoils one aspect of a sound request, and the
// shared checks below then compare the status, the geometry and the statistics.
TEST(GeometryRefinement, EveryStatusAndTheGeometryIsUntouchedUnlessSuccessful) {
  Truth truth;
  const Observed obs = generate(truth, 0.1, 21);
  const auto jobs = no_jobs(1);
  struct Case {
    std::string label;
    int32_t istat;  // 1: success, 2: success without a change
    // The setup gets its own copies of the request, the geometry and the spots, and may alter any
    // of them without affecting the next case.
    std::function<void(RefinementRequest&, Geometry&, Observed&)> setup;
  };
  const std::vector<Case> cases = {
      {"success", 1, [](RefinementRequest&, Geometry&, Observed&) {}},
      // The word at the very first position frees nothing (the map looks
      // for it after a blank): the statistics come back, the geometry stays.
      {"BEAM without a blank", 2,
       [](RefinementRequest& q, Geometry&, Observed&) { q.refine = "BEAM"; }},
      {"no category", 0,
       [](RefinementRequest& q, Geometry&, Observed&) { q.refine = " DISTANCE"; }},
      {"MAXCYC 0", 0, [](RefinementRequest& q, Geometry&, Observed&) { q.maxcyc = 0; }},
      {"NOBS = NCELL + 9", 0,
       [](RefinementRequest& q, Geometry&, Observed& o) {
         q.refine = " ORIENTATION CELL";
         // With ics 4 the cell has 3 parameters, so 3 + 9 = 12 spots are the largest number still
         // refused. All six arrays are cut to the same length.
         for (auto* v : {&o.ih, &o.ik, &o.il, &o.iseg}) v->resize(3 + 9);
         o.x.resize(12);
         o.y.resize(12);
       }},
      {"15 spots", 0,
       [](RefinementRequest&, Geometry&, Observed& o) {
         // Spots with indices 0 0 0 do not count as indexed. The arrays keep their length, so this
         // tests the number of usable spots and not the number passed in.
         for (std::size_t j = 15; j < o.size(); ++j) o.ih[j] = o.ik[j] = o.il[j] = 0;
       }},
      {"nothing within MAXERR", 0,
       [](RefinementRequest& q, Geometry&, Observed&) { q.maxerr = 1e-4f; }},
      {"segment numbers out of range", 0,
       [](RefinementRequest&, Geometry&, Observed& o) {
         // With one segment the only valid number is 1; 0 and 2 are its neighbours on either side,
         // so no spot can be used.
         for (std::size_t j = 0; j < o.size(); ++j) o.iseg[j] = int16_t(j % 2 == 0 ? 0 : 2);
       }},
      {"QX 0", -1, [](RefinementRequest& q, Geometry&, Observed&) { q.qx = 0.0f; }},
      {"no segment", -1, [](RefinementRequest&, Geometry& g, Observed&) { g.seg.clear(); }},
      {"plane through the crystal", -1,
       [](RefinementRequest&, Geometry& g, Observed&) {
         // With unturned axes and distance 0 the detector plane contains the crystal, where the
         // rays start, so no useful intersection exists.
         g.g.ED = identity3<float>();
         g.g.F = 0.0f;
       }},
      {"singular reindexing", -1,
       [](RefinementRequest& q, Geometry&, Observed&) {
         // The twelve numbers form three rows of four. Here the first two rows are both 1 0 0 0,
         // so the matrix has determinant zero and cannot be inverted.
         q.reidx = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
       }},
      {"solver fails", -2,
       [](RefinementRequest& q, Geometry&, Observed& o) {
         // The observed pattern turned 90 degrees about the segment's
         // pixel (0, 0) and enlarged by half: the first rotation shift of
         // the segment is too large for a small rotation.
         static const std::vector<std::string_view> orientation = {"ORIENTATION"};
         // The job list is static because the request only refers to it and is used after this
         // function has returned.
         q.refine = "SEGMENT";
         q.refjobs = orientation;
         q.maxerr = 1e5f;
         for (std::size_t j = 0; j < o.size(); ++j) {
           // The old x is kept because o.x is overwritten before o.y is computed from it.
           const float x = o.x[j];
           o.x[j] = -1.5f * o.y[j];
           o.y[j] = 1.5f * x;
         }
       }},
      {"cell volume more than doubles", -3,
       [](RefinementRequest& q, Geometry& g, Observed& o) {
         // The spots come from a reciprocal cell 1.3 times as large.
         Truth big;
         // Three lengths larger by 1.3 raise the reciprocal volume by 1.3^3 = 2.197, just over the
         // factor of two at which the refinement gives up.
         for (int i = 0; i < 3; ++i) big.rcell[i] *= 1.3;
         o = generate(big, 0.1, 4);
         // Replaces the perturbed start, so only the cell differs between model and spots. The
         // raised maxerr keeps the badly placed spots in the refinement.
         g = as_input(Truth{});
         q.refine = " CELL";
         q.maxerr = 5000.0f;
       }},
      {"impossible cell", -3,
       [](RefinementRequest&, Geometry& g, Observed&) { g.c.rcell[3] = 0.0f; }},
      {"zero beam", -4,
       [](RefinementRequest&, Geometry& g, Observed&) {
         g.g.beam = {0, 0, 0};
       }},
  };
  for (const Case& c : cases) {
    Observed o = obs;
    Geometry geo = as_input(perturbed(truth, kOrient));
    RefinementRequest q = request(truth, " ORIENTATION", jobs);
    c.setup(q, geo, o);
    // Copied after the setup, since the setup may itself change the geometry.
    const Geometry before = geo;
    const Outcome r = refine(q, o, geo);
    if (c.istat > 0) {
      EXPECT_GT(r.istat, 0) << c.label;
      EXPECT_GT(r.stats.rmsxy, 0.0f) << c.label;
      EXPECT_EQ(same_geometry(geo, before), c.istat == 2) << c.label;
      continue;
    }
    EXPECT_EQ(r.istat, c.istat) << c.label;
    EXPECT_TRUE(same_geometry(geo, before)) << c.label;
    // A failed run must overwrite the nines that refine put in, so that callers do not take old
    // values for results.
    for (const Vec3& v : r.rmsseg) EXPECT_EQ(v, (Vec3{0, 0, 0})) << c.label;
    EXPECT_EQ(r.stats.change, 0.0f) << c.label;
    EXPECT_EQ(r.stats.rmsxy, 0.0f) << c.label;
    EXPECT_EQ(r.stats.rmstau, 0.0f) << c.label;
  }
}

// ---- Derivatives of the projection ----

// The refinement vector of a truth, laid out by the test.
std::vector<double> refvec_of(const Truth& t) {
  // Builds the vector from the test's own construction, not with the library's set-up code. The
  // global blocks come first, then axes and offset for each segment; places not filled here, such
  // as the objective, stay 0.
  const int nseg = static_cast<int>(t.seg.size());
  const RefvecLayout lay{nseg};
  std::vector<double> v(lay.size(), 0.0);
  put3(v, RefvecLayout::s0, t.s0);
  put33(v, RefvecLayout::bstar, reciprocal_basis(t));
  put3(v, RefvecLayout::d0, detector_origin(t));
  put33(v, RefvecLayout::ed, t.ed);
  for (int k = 0; k < nseg; ++k) {
    put33(v, lay.seg_axes(k), segment_axes(t, k));
    put3(v, lay.seg_offset(k), segment_offset(t, k));
  }
  return v;
}

// Positions are lengths along the segment axes, not pixels; the pixel size has not been divided
// out. The last member is the Ewald residual as a vector.
struct Prediction {
  double x, y;
  V3 t;
};

// Independent prediction of reflection h on segment k at refinement vector
// v; `f` is the Ewald residual factor held constant.
Prediction predict(const std::vector<double>& v, int nseg, int k, const V3& h, double f) {
  const RefvecLayout lay{nseg};
  // get33 takes nine values from the given start, and its first column is the first three of them,
  // so this reads a plain vector. The vector must have nine entries from that point on.
  const V3 s0 = test::col(get33(v, RefvecLayout::s0), 0);
  const M3 b = get33(v, RefvecLayout::bstar);
  const V3 x0 = test::times(b, h);
  // The result is used without a test, so the reflection must reach the sphere and its ray must
  // meet the plane. The callers pass generated spots, for which both hold.
  const auto st = test::still_construction(s0, x0);
  const M3 axes = get33(v, lay.seg_axes(k));
  const V3 d = test::add(test::col(get33(v, RefvecLayout::d0), 0),
                         test::col(get33(v, lay.seg_offset(k)), 0));
  const auto hit = test::ray_plane(st->s, d, test::col(axes, 0), test::col(axes, 1));
  return {(*hit)[0], (*hit)[1], test::mul(f, test::sub(test::sub(st->s, s0), x0))};
}

TEST(GeometryRefinement, ProjectionDerivativesMatchFiniteDifferences) {
  Truth t;
  t.ics = 1;
  t.rcell = {0.021, 0.018, 0.015, 85.0, 95.0, 100.0};
  t.seg = {SegmentTruth{}, SegmentTruth{}};
  t.seg[0].xmax = 1000;
  t.seg[1].xmin = 1000;
  // The second segment is turned by several degrees and moved, so an error that confuses segment
  // axes with detector axes shows up in the numbers.
  t.seg[1].eds = test::compose(test::rotation({0, 0, 1}, 2.0), test::rotation({1, 1, 0}, 4.0));
  t.seg[1].orgxs = 30;
  t.seg[1].fs = -2;
  const Observed obs = generate(t, 0.0, 1);
  const std::vector<double> v = refvec_of(t);
  const RefvecLayout lay{2};
  const V3 s0 = t.s0;
  const M3 b = reciprocal_basis(t);
  RefPrep prep;
  // All six cell parameters are prepared because ics is 1, so every cell derivative can be tested
  // with one preparation.
  ASSERT_EQ(refprep(" CELL", 1, s0, b, prep), 6);
  const double eps = 1e-6;

  int checked[2] = {0, 0};
  // Every 37th spot is enough; the counts at the end make sure that both segments were sampled.
  for (std::size_t j = 0; j < obs.size(); j += 37) {
    const V3 h{double(obs.ih[j]), double(obs.ik[j]), double(obs.il[j])};
    const int k = obs.iseg[j] - 1;
    ++checked[k];
    BeamDerivatives ds;
    ASSERT_EQ(gradients(6, h, identity3<double>(), b, prep, s0, ds), 0);
    // Dividing the residual vector by the length of the reciprocal vector gives an angle in
    // radians, and the constant turns it into degrees.
    const double f = 57.2957795 / test::norm(test::times(b, h));
    const Prediction p0 = predict(v, 2, k, h, f);

    // Central difference of the prediction under a change of v.
    auto fd = [&](const std::function<void(std::vector<double>&, double)>& move) {
      std::vector<double> vp = v, vm = v;
      move(vp, eps);
      move(vm, -eps);
      // Both sides use the factor f of the unperturbed state, so its own change with the cell does
      // not enter the difference.
      const Prediction a = predict(vp, 2, k, h, f), c = predict(vm, 2, k, h, f);
      return Prediction{(a.x - c.x) / (2 * eps), (a.y - c.y) / (2 * eps),
                        test::mul(0.5 / eps, test::sub(a.t, c.t))};
    };
    auto near = [](double got, double want, const std::string& what) {
      // The tolerance is relative for large derivatives and absolute for small ones: 1e-5 at 0 and
      // about 1e-3 at 100.
      EXPECT_NEAR(got, want, 1e-5 * (1.0 + std::abs(want))) << what;
    };
    auto turn = [](std::vector<double>& w, int at, int axis, double e) {
      V3 n{0, 0, 0};
      n[axis] = 1.0;
      // The step e is the sine of the turn, not the angle. The rotation is applied from the left,
      // so it is about a laboratory axis and not about an axis of the turned matrix.
      put33(w, at, test::compose(test::rotation(n, std::asin(e) * 180.0 / M_PI), get33(w, at)));
    };
    auto shift = [&v](std::vector<double>& w, int at, int axis, double e) {
      // The direction is a detector axis, read from the unperturbed v, even when a segment offset
      // is being moved. Shifts of a segment are therefore not along its own axes.
      put3(w, at,
           test::add(test::col(get33(w, at), 0),
                     test::mul(e, test::col(get33(v, RefvecLayout::ed + 3 * axis), 0))));
    };

    // The global derivatives and the six of one segment come from the same function but in
    // different modes, so each spot is checked once in each.
    for (const int mode : {1, 2}) {
      SpotRows rows;
      ASSERT_TRUE(spot_rows(v, 2, k, mode, 6, h, prep, ds, rows));
      near(rows.x, p0.x, "x");
      near(rows.y, p0.y, "y");
      for (int i = 0; i < 3; ++i) near(rows.t[i], p0.t[i], "Ewald residual");
      if (mode == 2) {
        for (int axis = 0; axis < 3; ++axis) {
          const Prediction ps =
              fd([&](std::vector<double>& w, double e) { shift(w, lay.seg_offset(k), axis, e); });
          near(rows.sdx[axis], ps.x, "segment shift x " + std::to_string(axis));
          near(rows.sdy[axis], ps.y, "segment shift y " + std::to_string(axis));
          const Prediction pr =
              fd([&](std::vector<double>& w, double e) { turn(w, lay.seg_axes(k), axis, e); });
          near(rows.sdx[3 + axis], pr.x, "segment rotation x " + std::to_string(axis));
          near(rows.sdy[3 + axis], pr.y, "segment rotation y " + std::to_string(axis));
        }
        continue;
      }
      std::vector<std::pair<int, std::function<void(std::vector<double>&, double)>>> moves;
      for (int m = 0; m < 2; ++m)
        moves.push_back({m, [&, m](std::vector<double>& w, double e) {
                           // The step is taken along one of two prepared directions and the beam
                           // is then scaled back to its old length, so only its direction changes
                           // and the wavelength is kept. The index is captured by value because
                           // the function runs after the loop has ended.
                           const V3 n{prep.ds0[m][0], prep.ds0[m][1], prep.ds0[m][2]};
                           const V3 bb = test::add(s0, test::mul(e, n));
                           put3(w, RefvecLayout::s0,
                                test::mul(test::norm(s0) / test::norm(bb), bb));
                         }});
      for (int m = 0; m < 3; ++m)
        moves.push_back({2 + m, [&, m](std::vector<double>& w, double e) {
                           turn(w, RefvecLayout::bstar, m, e);
                         }});
      for (int c = 0; c < 6; ++c)
        moves.push_back({5 + c, [&, c](std::vector<double>& w, double e) {
                           // The basis changes linearly with a cell step, so adding the step times
                           // the derivative matrix is all that is needed. The matrices for the
                           // cell start at index 3.
                           for (int i = 0; i < 9; ++i)
                             w[RefvecLayout::bstar + i] += e * prep.daa[3 + c][i];
                         }});
      for (int a = 0; a < 3; ++a)
        moves.push_back({11 + a, [&, a](std::vector<double>& w, double e) {
                           shift(w, RefvecLayout::d0, a, e);
                         }});
      for (const auto& [entry, move] : moves) {
        const Prediction q = fd(move);
        near(rows.dx[entry], q.x, "x entry " + std::to_string(entry));
        near(rows.dy[entry], q.y, "y entry " + std::to_string(entry));
        // Moving the detector does not change where a reflection lies relative to the sphere, so
        // the shift entries have no residual derivative to compare.
        if (entry < kFirstShiftEntry)
          for (int i = 0; i < 3; ++i)
            near(rows.dt[entry][i], q.t[i], "Ewald entry " + std::to_string(entry));
      }
    }
  }
  // Guards against a change of the test image that would leave one segment practically unchecked.
  EXPECT_GT(checked[0], 3);
  EXPECT_GT(checked[1], 3);
}

// ---- Passes and cycles ----

// A scripted cycle: the "geometry" is v[0]; its badness is looked up, the
// objective is the badness over that of the pass's first vector, and the
// proposal is always v[0] + 1.
TEST(GeometryRefinement, ANewPassRestartsFromTheBestGeometry) {
  const RefvecLayout lay{1};
  // Position i is the badness of geometry i. The lookup throws beyond the end, so a run that
  // wanders past 4 fails at once.
  const std::vector<double> badness = {1.0, 0.5, 5.0, 6.0, 7.0};
  std::vector<double> cur(lay.size(), 0.0), best(lay.size()), prop(lay.size());
  std::vector<double> evaluated;
  double base = 0.0;
  auto cycle = [&](std::span<double> v, std::span<double> p, bool first) {
    const double bad = badness.at(static_cast<std::size_t>(v[0]));
    evaluated.push_back(v[0]);
    // The objective is relative to the start of the pass. In pass 1 geometry 1 scores 0.5 / 1.0 =
    // 0.5; in pass 2 the base is 0.5, so geometry 1 scores 1 and geometry 2 scores 5.0 / 0.5 = 10.
    if (first) base = bad;
    v[lay.objective()] = bad / base;
    v[lay.change()] = std::abs(bad / base - 1.0);
    v[lay.step()] = 1.0;
    // The fourth statistic of a segment is its number of spots used. 100 is far above the minimum,
    // so the count does not end this run.
    v[lay.seg_stats(0) + 3] = 100.0;
    std::copy(v.begin(), v.end(), p.begin());
    p[0] = v[0] + 1.0;
  };
  // Pass 1 evaluates 0 and 1 and ends after two cycles with 2 proposed
  // (worse, unevaluated). Pass 2 must start from 1, not from 2.
  EXPECT_EQ(refine_passes(2, 1, cur, best, prop, cycle), 1);
  EXPECT_EQ(best[0], 1.0);
  // The repeated 1 is the restart: the second pass evaluates the best geometry again, which also
  // sets its new base.
  EXPECT_EQ(evaluated, (std::vector<double>{0, 1, 1, 2}));
}

// A negative objective or a negative step reports that the cycle failed and gives -2. Otherwise
// the number of spots used decides: 15 is too few and gives 0, while 16 is enough.
TEST(GeometryRefinement, PassOutcomes) {
  const RefvecLayout lay{1};
  std::vector<double> cur(lay.size(), 0.0), best(lay.size()), prop(lay.size());
  auto scripted = [&](double objective, double step, double used) {
    // The three values are captured by copy, since the parameters are gone when the returned
    // function is called.
    return [&, objective, step, used](std::span<double> v, std::span<double> p, bool) {
      v[lay.objective()] = objective;
      v[lay.change()] = 0.0;
      v[lay.step()] = step;
      v[lay.seg_stats(0) + 3] = used;
      std::copy(v.begin(), v.end(), p.begin());
    };
  };
  EXPECT_EQ(refine_passes(5, 1, cur, best, prop, scripted(-1.0, 0.0, 100.0)), -2);
  EXPECT_EQ(refine_passes(5, 1, cur, best, prop, scripted(2.0, -1.0, 100.0)), -2);
  EXPECT_EQ(refine_passes(5, 1, cur, best, prop, scripted(2.0, 0.0, 15.0)), 0);
  EXPECT_EQ(refine_passes(5, 1, cur, best, prop, scripted(2.0, 0.0, 16.0)), 1);
}

// A residual or derivative that is not finite ends the cycle without an
// objective and never reaches the normal equations.
TEST(GeometryRefinement, NonFiniteValuesEndTheCycleWithoutObjective) {
  Truth t;
  const Observed obs = generate(t, 0.1, 2);
  // The cycle keeps only a pointer to this object, so it has to stay alive as long as cyc is used.
  const IndexedSpots spots = obs.spots();
  const RefvecLayout lay{1};
  std::array<int32_t, kGlobalEntries> map{};
  RefineCycle cyc;
  cyc.spots = &spots;
  cyc.reidx = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  cyc.refine = " ORIENTATION POSITION";
  cyc.ics = 4;
  cyc.nseg = 1;
  cyc.mode = 1;
  cyc.qx = cyc.qy = 0.1f;
  global_parameter_map(cyc.refine, 1, 0, map);
  cyc.map = map;
  // Three systems of normal equations with up to 14 unknowns each: a packed symmetric matrix of 14
  // x 15 / 2 = 105 values followed by 14 for the right-hand side, 119 in all.
  std::vector<double> systems(3 * (105 + 14));
  CycleWork work;
  for (std::size_t i = 0; i < 3; ++i) {
    // Each system is a slice of the same buffer: system 1, for example, has its matrix at 119 to
    // 223 and its right-hand side at 224 to 237.
    work.a[i] = std::span<double>(systems.data() + i * 119, 105);
    work.rhs[i] = std::span<double>(systems.data() + i * 119 + 105, 14);
  }
  struct Case {
    std::string label;
    std::function<void(std::vector<double>&)> spoil;
    bool objective;
  };
  // The sound case is the control: it shows that the missing objective in the others comes from
  // the spoiled value and not from the set-up. In the last case 1e200 is itself finite, but its
  // square would be 1e400, beyond the range of a double.
  const std::vector<Case> cases = {
      {"sound", [](std::vector<double>&) {}, true},
      {"NaN in the basis",
       [](std::vector<double>& v) { v[RefvecLayout::bstar + 4] = std::nan(""); }, false},
      {"squares overflow", [](std::vector<double>& v) { v[RefvecLayout::d0] = 1e200; }, false},
  };
  for (const Case& c : cases) {
    // A fresh vector for each case, because refstep writes its results into v and the previous
    // case has spoiled its copy.
    std::vector<double> v = refvec_of(t), prop(v.size(), 0.0);
    c.spoil(v);
    std::vector<uint8_t> flags(obs.size(), 1);
    std::array<double, 3> wgt{-1, -1, -1};
    refstep(cyc, flags, v, prop, wgt, work);
    if (c.objective) {
      EXPECT_GE(v[lay.objective()], 0.0) << c.label;
      EXPECT_GE(v[lay.step()], 0.0) << c.label;
      for (const double x : prop) EXPECT_TRUE(std::isfinite(x)) << c.label;
    } else {
      EXPECT_EQ(v[lay.objective()], -1.0) << c.label;
    }
  }
}

}  // namespace
}  // namespace zirp
