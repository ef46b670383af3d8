// The ZODUVA job and its join on simulated stills of four crystals (tests
// fixture spot_list_fixture.hpp): P2(1)2(1)2(1), C2 (centred), P4 (its
// lattice has more symmetry than its point group) and R3 in hexagonal axes
// (centred, and the same ambiguity), each with blank images among the hits.
// With the known cell nearly every hit image is accepted on the true
// lattice, its axes M x the true ones with M integral, of determinant 1
// and keeping the metric, in orientation and cell close to the truth;
// without a cell nearly every hit finds the reduced cell of its lattice,
// never a doubled axis; no blank image is accepted; nearly all lattice
// spots of an accepted image carry their true indices up to M, and
// KPARM.ZIRP holds the accepted images only.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "spot_list_fixture.hpp"
#include "zoduva_run.hpp"
#include "support/scratch_dir.hpp"

namespace zirp {
namespace {

using test::Centring;
using test::M3;

struct CrystalCase {
  const char* name;
  int32_t space_group;
  std::array<double, 6> cell;
  Centring centring;
};

const CrystalCase kCrystals[] = {
    {"P212121", 19, {50, 62, 74, 90, 90, 90}, Centring::P},
    {"C2", 5, {110, 48, 58, 90, 104, 90}, Centring::C},
    {"P4", 75, {62, 62, 84, 90, 90, 90}, Centring::P},
    {"R3", 146, {84, 84, 70, 90, 90, 120}, Centring::R},
};

struct Outcome {
  int hits = 0, blanks = 0;
  int hits_accepted = 0, blanks_accepted = 0;
  int true_lattice = 0;  // accepted with M integral, det 1, orientation and cell within limits
  int doubled = 0;       // accepted with |det M| >= 2
  int lattice_spots = 0, true_indices = 0;
  std::array<int, 2> segment_lattice_spots{}, segment_true_indices{};  // per segment
  int kparm_images = 0;
  std::vector<std::string> notes;
};

Outcome run_case(const CrystalCase& c, bool known, int hits, unsigned seed,
                 const test::StillSetup& d = test::StillSetup()) {
  test::SpotListOptions o;
  o.crystal.cell = c.cell;
  o.crystal.centring = c.centring;
  o.hits = hits;
  o.blank_every = 5;
  o.seed = seed;
  const std::vector<test::TrueImage> truth = test::simulate_images(d, o);
  test::ScratchDir dir(true);
  const std::string text = test::spot_list_text(truth);
  dir.write("SPOT.ZIRP", text);
  test::RunValues v(d, static_cast<int32_t>(truth.size()));
  if (d.second_from > 0) {
    v.ORGXS = {0.0f, static_cast<float>(d.orgxs)};
    v.ORGYS = {0.0f, static_cast<float>(d.orgys)};
    v.FS = {0.0f, static_cast<float>(d.fs)};
    v.EDS = {v.EDS[0], v.EDS[0]};
    v.SEGMENT = {{1, d.nx, 1, d.second_from - 1}, {1, d.nx, d.second_from, d.ny}};
    v.in.detector.NSEG = 2;
    v.bind();
  }
  if (known) v.known_cell(c.space_group, c.cell);
  v.in.NTHREADS = 4;
  test::run_jobs_and_join(v.in, 1, test::spot_total(truth));

  Outcome r;
  const auto found = test::read_indexed_spot_list(test::read_file("SPOT.ZIRP"));
  const auto kparm = test::read_geometry_file(test::read_file("KPARM.ZIRP"), v.in.detector.NSEG);
  r.kparm_images = static_cast<int>(kparm.size());
  EXPECT_EQ(found.size(), truth.size());
  for (size_t i = 0; i < truth.size() && i < found.size(); ++i) {
    const test::TrueImage& t = truth[i];
    const auto it = kparm.find(t.name);
    const bool accepted = it != kparm.end();
    (t.hit ? r.hits : r.blanks)++;
    if (!accepted) {
      if (t.hit) r.notes.push_back(t.name + " not accepted");
      continue;
    }
    (t.hit ? r.hits_accepted : r.blanks_accepted)++;
    if (!t.hit) continue;
    const M3 true_rows = known ? test::transpose(t.real) : test::primitive_rows(t.real, c.centring);
    const test::LatticeMatch m = test::match_lattice(it->second, true_rows);
    if (m.integral && std::abs(m.det) >= 2) ++r.doubled;
    bool ok = m.integral && m.det == 1 && m.angle <= 0.1 && m.cell <= 0.005;
    if (ok && known) {
      // M keeps the metric: the found axes have the given cell.
      const M3& f = it->second;
      std::array<double, 6> found_cell{};
      for (int k = 0; k < 3; ++k) found_cell[k] = test::norm(test::row_of(f, k));
      const int pairs[3][2] = {{1, 2}, {0, 2}, {0, 1}};
      for (int k = 0; k < 3; ++k) {
        const test::V3 u = test::row_of(f, pairs[k][0]), w = test::row_of(f, pairs[k][1]);
        found_cell[3 + k] = std::acos(test::dotp(u, w) / (test::norm(u) * test::norm(w))) * 180 / M_PI;
      }
      for (int k = 0; k < 3; ++k) ok = ok && std::fabs(found_cell[k] / c.cell[k] - 1.0) < 0.005;
      for (int k = 3; k < 6; ++k) ok = ok && std::fabs(found_cell[k] - c.cell[k]) < 0.3;
    }
    if (ok && !known) {
      // The reduced cell: its axes are the shortest lattice vectors.
      test::Crystal xt{c.cell, c.centring, test::from_cols({1, 0, 0}, {0, 1, 0}, {0, 0, 1})};
      const auto minima = test::successive_minima(xt);
      const auto lengths = test::row_lengths(it->second);
      for (int k = 0; k < 3; ++k) ok = ok && std::fabs(lengths[k] / minima[k] - 1.0) < 0.005;
    }
    if (!ok) {
      char note[160];
      std::snprintf(note, sizeof note, "%s integral %d det %d angle %.3f cell %.4f", t.name.c_str(),
                    int(m.integral), m.det, m.angle, m.cell);
      r.notes.push_back(note);
      continue;
    }
    ++r.true_lattice;
    // Indices: found = A true, A = found axes x inverse of the true conventional axes.
    const M3 a = test::compose(it->second, test::inverse(test::transpose(t.real)));
    const test::FoundImage& f = found[i];
    EXPECT_EQ(f.spots.size(), t.spots.size());
    for (size_t k = 0; k < t.spots.size() && k < f.spots.size(); ++k) {
      const auto& ts = t.spots[k];
      if (ts.hkl == std::array<int, 3>{0, 0, 0}) continue;
      ++r.lattice_spots;
      std::array<int, 3> expect{};
      for (int row = 0; row < 3; ++row) {
        double s = 0;
        for (int col = 0; col < 3; ++col) s += a[row + 3 * col] * ts.hkl[col];
        expect[row] = static_cast<int>(std::lround(s));
      }
      r.true_indices += f.spots[k].hkl == expect;
      const auto segment = static_cast<size_t>(ts.segment - 1);
      ++r.segment_lattice_spots.at(segment);
      r.segment_true_indices.at(segment) += f.spots[k].hkl == expect;
    }
  }
  return r;
}

void report(const CrystalCase& c, const Outcome& r, bool known) {
  std::printf("%s %s: hits %d accepted %d true lattice %d doubled %d; blanks %d accepted %d; "
              "lattice spots %d true indices %d; KPARM %d\n",
              c.name, known ? "known" : "unknown", r.hits, r.hits_accepted, r.true_lattice,
              r.doubled, r.blanks, r.blanks_accepted, r.lattice_spots, r.true_indices,
              r.kparm_images);
  for (const std::string& n : r.notes) std::printf("  %s\n", n.c_str());
}

// Every crystal: the share of hit images on the true lattice (percent) at
// least `percent`; no blank image and no doubled axis accepted; KPARM.ZIRP
// holds the accepted images; 95 % of the lattice spots of the images on the
// true lattice carry their true indices.
void expect_for_every_crystal(bool known, unsigned seed, int percent) {
  for (const CrystalCase& c : kCrystals) {
    SCOPED_TRACE(c.name);
    const Outcome r = run_case(c, known, 100, seed);
    report(c, r, known);
    EXPECT_GE(r.true_lattice * 100, r.hits * percent);
    EXPECT_EQ(r.blanks_accepted, 0);
    EXPECT_EQ(r.doubled, 0);
    EXPECT_EQ(r.kparm_images, r.hits_accepted + r.blanks_accepted);
    EXPECT_GE(r.true_indices * 100, r.lattice_spots * 95);
  }
}

TEST(ZoduvaCrystals, KnownCellAcceptsNearlyEveryHitOnTheTrueLattice) {
  expect_for_every_crystal(true, 11, 99);
}

TEST(ZoduvaCrystals, UnknownCellFindsTheReducedCellAndNeverADoubledAxis) {
  expect_for_every_crystal(false, 23, 95);
}

// A detector of two segments, the rows from 841 on 2 mm further from the
// crystal and their origin 4 pixels along y: each spot lies on its own
// segment's plane, and only that segment's geometry puts it back on the
// lattice (the other one misplaces it by up to 15 pixels). Hits are
// accepted on the true lattice and the spots of both segments carry their
// true indices.
TEST(ZoduvaCrystals, TwoSegmentsEachWithItsOwnGeometry) {
  test::StillSetup d;
  d.second_from = 841;
  d.orgys = 4.0;
  d.fs = 2.0;
  const CrystalCase& c = kCrystals[0];
  const Outcome r = run_case(c, true, 12, 41, d);
  report(c, r, true);
  EXPECT_EQ(r.true_lattice, r.hits);
  EXPECT_EQ(r.blanks_accepted, 0);
  EXPECT_EQ(r.kparm_images, r.hits_accepted);
  for (size_t s = 0; s < 2; ++s) {
    SCOPED_TRACE(s + 1);
    EXPECT_GT(r.segment_lattice_spots[s], 500);
    EXPECT_GE(r.segment_true_indices[s] * 100, r.segment_lattice_spots[s] * 95);
  }
}

}  // namespace
}  // namespace zirp
