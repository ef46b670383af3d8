// Final index assignment on simulated stills at the true geometry: the true
// conventional indices of a centred lattice, the r.m.s. residuals against
// the simulated noise, the floors of the limits with spots placed just
// inside and outside them, overlapping candidates on a long axis, spots on
// no segment, and the refusals.
#include "indexing/index_assignment.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lattice_fixture.hpp"
#include "lib/unit_cell.hpp"

namespace zirp {
namespace {

using test::Centring;

// The crystal that simulates the spots also yields the cell and orientation handed to indix, so
// the indexing starts from exact geometry and only the noise and the false spots disturb it.
struct Still {
  test::Crystal xt;
  test::Detector det;
  std::vector<SegmentLab> lab;
  Cell rcell{};
  Mat3 u{};
  int32_t abstyp = 0;
};

// The abstyp passed in must suit the centring, since nothing here checks one against the other:
// these tests pair C with 1 and P with 0.
Still make_setup(const std::array<double, 6>& cell, Centring c, int32_t abstyp) {
  Still s;
  s.xt.cell = cell;
  s.xt.centring = c;
  s.xt.rot = test::rotation({0.3, -0.6, 0.5}, 58.0);
  SegmentLab sl;
  sl.edl = identity3<float>();
  sl.orgxl = static_cast<float>(s.det.orgx);
  sl.orgyl = static_cast<float>(s.det.orgy);
  sl.fl = static_cast<float>(s.det.dist);
  s.lab = {sl};
  const OrientedCell oc = urcell(1, test::to_float(s.xt.reciprocal()));
  s.rcell = oc.cell;
  s.u = oc.u;
  s.abstyp = abstyp;
  return s;
}

// Entry i of each vector describes spot i. The triples are read back from hkl after indix has run
// on spots(), so the object must outlive that call.
struct Columns {
  std::vector<int16_t> seg;
  std::vector<float> x, y;
  std::vector<Hkl> hkl;
  IndixSpots spots() { return {seg, x, y, hkl}; }
};

Columns columns(const std::vector<test::SimSpot>& spots) {
  Columns c;
  for (const auto& s : spots) {
    c.seg.push_back(1);
    c.x.push_back(static_cast<float>(s.x));
    c.y.push_back(static_cast<float>(s.y));
    // A non-zero filler tells an entry that was never written from one that was set to 0, 0, 0.
    c.hkl.push_back(Hkl{7, 7, 7});
  }
  return c;
}

// A negative qx selects the detector's own pixel size; zero is passed on as it is.
IndixResult run(const Still& s, float e, Columns& c, float qx = -1) {
  const float px = static_cast<float>(s.det.pixel);
  return indix(e, s.abstyp, qx < 0 ? px : qx, px, s.lab, {0, 0, static_cast<float>(1 / s.det.lambda)},
               s.rcell, s.u, c.spots());
}

Hkl truth(const test::SimSpot& s) {
  return {static_cast<int16_t>(s.hkl[0]), static_cast<int16_t>(s.hkl[1]), static_cast<int16_t>(s.hkl[2])};
}

TEST(Indix, GivesLatticeSpotsTheirTrueConventionalIndices) {
  // C-centred monoclinic: triples come from the reduced cell through IDX.
  const Still s = make_setup({61, 35, 48, 90, 103, 90}, Centring::C, 1);
  test::StillOptions opt;
  opt.shell = 0.003;
  const auto spots = test::simulate_still(s.xt, s.det, opt);
  Columns c = columns(spots);
  const IndixResult r = run(s, 0.3f, c);
  int lattice = 0, right = 0, wrong = 0;
  for (size_t i = 0; i < spots.size(); ++i) {
    // A false spot may fall near a lattice point by chance and be given a triple, so it is not
    // judged here, and status below need only reach the number of right ones.
    if (!spots[i].lattice) continue;
    ++lattice;
    if (c.hkl[i] == truth(spots[i])) {
      ++right;
    } else if (!is_zero(c.hkl[i])) {
      // A lattice spot left at zero counts as neither right nor wrong; the margin of two below
      // allows for it.
      ++wrong;
    }
  }
  ASSERT_GT(lattice, 150);
  EXPECT_EQ(wrong, 0);
  EXPECT_GE(right, lattice - 2) << "of " << lattice;
  EXPECT_GE(r.status, right);
  EXPECT_EQ(r.status + r.overlapping + r.too_far, static_cast<int>(spots.size()));
  // Residuals of the indexed spots: the simulated 0.3-pixel noise.
  EXPECT_NEAR(r.rms[0], 0.3, 0.05);
  EXPECT_NEAR(r.rms[1], 0.3, 0.05);
  EXPECT_LT(r.rms[2], 0.003f);
}

TEST(Indix, LimitsNeverFallBelowTheirFloors) {
  // Noiseless spots within 1e-4 of the sphere: every median is tiny, so the
  // limits are the floors, 1 pixel, 1 pixel and 0.001 1/A.
  const Still s = make_setup({80, 90, 100, 90, 90, 90}, Centring::P, 0);
  test::StillOptions opt;
  // The shell must reach past 0.0012, or no candidate for far would be simulated.
  opt.shell = 0.0013;
  opt.noise = 0.0;
  opt.drop = 0.0;
  opt.false_frac = 0.0;
  const auto all = test::simulate_still(s.xt, s.det, opt);
  std::vector<test::SimSpot> spots;
  // Both pointers point into all, which must stay unchanged while they are in use; the copies go
  // into spots.
  const test::SimSpot* near = nullptr;  // 0.0008 .. 0.00095 off the sphere
  const test::SimSpot* far = nullptr;   // 0.00106 .. 0.0012
  for (const auto& sp : all) {
    const double d = std::fabs(sp.tau_dist);
    if (d < 1e-4) spots.push_back(sp);
    if (d > 0.0008 && d < 0.00095 && !near) near = &sp;
    if (d > 0.00106 && d < 0.0012 && !far) far = &sp;
  }
  // Enough spots on the sphere keep the medians tiny when the four test spots join them.
  ASSERT_GT(spots.size(), 40u);
  ASSERT_TRUE(near && far);
  const size_t base = spots.size();
  spots.push_back(*near);
  spots.push_back(*far);
  // The copies keep the triples of spots 0 and 1, so only the shifted position decides whether
  // they are accepted.
  test::SimSpot in = spots[0], out = spots[1];
  in.x += 0.9;   // within one pixel
  out.y -= 1.2;  // beyond it
  spots.push_back(in);
  spots.push_back(out);
  Columns c = columns(spots);
  const IndixResult r = run(s, 0.5f, c);
  EXPECT_EQ(c.hkl[base], truth(*near));
  EXPECT_EQ(c.hkl[base + 1], (Hkl{0, 0, 0}));
  EXPECT_EQ(c.hkl[base + 2], truth(spots[0]));
  EXPECT_EQ(c.hkl[base + 3], (Hkl{0, 0, 0}));
  // The two are far, rejected by its distance from the sphere, and out, rejected by its shift in
  // y.
  EXPECT_EQ(r.too_far, 2);
  EXPECT_EQ(r.overlapping, 0);
}

TEST(Indix, CandidatesCloseTogetherOverlap) {
  // c = 400 A: neighbouring l lie 2.5 pixels apart, within the limits of
  // one-pixel noise.
  const Still s = make_setup({45, 52, 400, 90, 90, 90}, Centring::P, 0);
  test::StillOptions opt;
  opt.shell = 0.0003;
  opt.noise = 1.0;
  const auto spots = test::simulate_still(s.xt, s.det, opt);
  Columns c = columns(spots);
  const IndixResult r = run(s, 1.0f, c);
  EXPECT_GT(r.overlapping, 0);
  EXPECT_EQ(r.status + r.overlapping + r.too_far, static_cast<int>(spots.size()));
  int zero = 0;
  for (const Hkl& h : c.hkl) zero += is_zero(h) ? 1 : 0;
  // Overlapping spots lose their triple just as those too far off do, so the zeros must match both
  // counts together.
  EXPECT_EQ(zero, r.overlapping + r.too_far);
}

TEST(Indix, SpotsOnNoSegmentGetNoIndexAndNoCount) {
  const Still s = make_setup({61, 35, 48, 90, 103, 90}, Centring::C, 1);
  test::StillOptions opt;
  opt.shell = 0.0015;
  opt.false_frac = 0.0;
  const auto spots = test::simulate_still(s.xt, s.det, opt);
  Columns c = columns(spots);
  // With a single segment in the setup, 0 lies below the valid numbers and 2 beyond them.
  c.seg[0] = 0;
  c.seg[1] = 2;
  const IndixResult r = run(s, 0.3f, c);
  EXPECT_EQ(c.hkl[0], (Hkl{0, 0, 0}));
  EXPECT_EQ(c.hkl[1], (Hkl{0, 0, 0}));
  EXPECT_EQ(r.status + r.overlapping + r.too_far, static_cast<int>(spots.size()) - 2);
}

TEST(Indix, RefusalsLeaveEveryTripleUntouched) {
  const Still good = make_setup({61, 35, 48, 90, 103, 90}, Centring::C, 1);
  test::StillOptions opt;
  opt.shell = 0.0015;
  const auto spots = test::simulate_still(good.xt, good.det, opt);
  const float px = static_cast<float>(good.det.pixel);
  const Vec3 s0{0, 0, 1};
  struct Case {
    int32_t status;
    float e, qx;
    Vec3 s0;
    bool no_cell, zero_distance;
  };
  // Each row spoils one input and leaves the others good, so the status can be traced to that
  // input.
  const Case cases[] = {{-1, 0.3f, 0.0f, s0, false, false},  {-2, 0.3f, px, s0, false, true},
                        {-3, 0.3f, px, s0, true, false},     {-4, 0.3f, px, {0, 0, 0}, false, false},
                        {0, 0.0f, px, s0, false, false}};  // nothing within 3 e = 0
  for (const Case& k : cases) {
    // A fresh copy keeps one case's damage out of the next.
    Still s = good;
    if (k.no_cell) s.rcell = Cell{};
    if (k.zero_distance) s.lab[0].fl = 0.0f;
    Columns c = columns(spots);
    // The call bypasses run, which always builds the beam from the wavelength and could not pass a
    // zero one.
    const IndixResult r = indix(k.e, s.abstyp, k.qx, px, s.lab, k.s0, s.rcell, s.u, c.spots());
    EXPECT_EQ(r.status, k.status);
    for (const Hkl& h : c.hkl) ASSERT_EQ(h, (Hkl{7, 7, 7})) << k.status;
  }
}

}  // namespace
}  // namespace zirp
