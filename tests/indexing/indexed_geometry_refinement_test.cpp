// Geometry refinement of one still (verfeinern) on a simulated image whose
// spots carry their true triples, from a basis 0.3 degree off, the beam
// 0.1 degree and the distance 0.5 mm off: the refined basis against the
// truth, the spots indexed anew, the listing's blocks in order, and the
// refusals with their statuses; the non-convergence warning's text.
#include "indexing/indexed_geometry_refinement.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spot_list_fixture.hpp"

namespace zirp {
namespace {

const std::array<double, 6> kCell{50, 62, 74, 90, 90, 90};

struct Image {
  test::TrueImage truth;
  std::vector<float> x, y;
  std::vector<int16_t> segment;
  std::vector<Hkl> hkl;
  std::vector<DetectorSegment> segments{DetectorSegment{}};
  ImageGeometry geometry;
  IndexedRefinementSetup setup;
  std::string refine = " BEAM ORIENTATION CELL POSITION";

  explicit Image(size_t keep = 1000) {
    test::SpotListOptions o;
    o.crystal.cell = kCell;
    o.hits = 1;
    o.target_spots = 300;
    o.seed = 21;
    truth = test::simulate_images(test::StillSetup(), o).at(0);
    for (const test::TrueSpot& s : truth.spots) {
      if (x.size() == keep) break;
      x.push_back(static_cast<float>(s.x));
      y.push_back(static_cast<float>(s.y));
      segment.push_back(1);
      hkl.push_back({int16_t(s.hkl[0]), int16_t(s.hkl[1]), int16_t(s.hkl[2])});
    }
    geometry.beam = {0, 0, 1};
    geometry.ORGX = 737;
    geometry.ORGY = 840;
    geometry.F = 150;
    geometry.ED = identity3<float>();
    geometry.segments = segments;
    setup.space_group = 19;
    setup.abstyp = 0;
    setup.ics = 4;
    setup.max_cell_axis_error = 0.03f;
    setup.max_cell_angle_error = 2.0f;
    setup.max_spot_error = 3.0f;
    setup.qx = setup.qy = 0.172f;
  }
  // The true reciprocal basis turned by 0.3 degree.
  Mat3 start_basis() const {
    const test::M3 turned = test::compose(test::rotation({1, -1, 2}, 0.3), truth.real);
    return test::to_float(test::transpose(test::inverse(turned)));
  }
  IndexedRefinementResult refine_from(const Mat3& rbas, std::string& listing) {
    setup.refine = refine;
    return verfeinern(listing, setup, rbas, IndexedRefinementSpots{x, y, segment, hkl}, geometry);
  }
};

TEST(Verfeinern, RefinesTowardsTheTruthAndIndexesTheSpotsAnew) {
  Image im;
  im.refine = " BEAM ORIENTATION CELL POSITION         not listed";
  // Triples of the false spots, and every tenth true one, wrong on entry.
  for (size_t j = 0; j < im.hkl.size(); ++j)
    if (is_zero(im.hkl[j]) || j % 10 == 0) im.hkl[j] = {1, 2, 3};
  std::string listing;
  const IndexedRefinementResult r = im.refine_from(im.start_basis(), listing);

  int lattice = 0, right = 0;
  for (size_t j = 0; j < im.truth.spots.size(); ++j) {
    const auto& t = im.truth.spots[j].hkl;
    if (t == std::array<int, 3>{0, 0, 0}) continue;
    ++lattice;
    right += im.hkl[j] == Hkl{int16_t(t[0]), int16_t(t[1]), int16_t(t[2])};
  }
  EXPECT_GE(r.status, lattice * 8 / 10);
  EXPECT_LE(r.status, lattice);
  EXPECT_GE(right * 100, lattice * 97);
  EXPECT_LT(r.esd, 0.6f);

  test::M3 rows{};
  const Mat3 basis_rows = transposed(im.geometry.basis);
  for (int i = 0; i < 9; ++i) rows[i] = basis_rows[i];
  const test::LatticeMatch m = test::match_lattice(rows, test::transpose(im.truth.real));
  EXPECT_TRUE(m.integral);
  EXPECT_EQ(m.m, test::from_cols({1, 0, 0}, {0, 1, 0}, {0, 0, 1}));
  EXPECT_LT(m.angle, 0.05);
  EXPECT_LT(m.cell, 0.005);
  // The beam turned towards its true direction (0.1 degree about x).
  const double tilt = std::atan2(-im.geometry.beam[1], im.geometry.beam[2]) * 180.0 / M_PI;
  EXPECT_NEAR(tilt, 0.1, 0.03);

  // The blocks in order; the refine text cut at 40 characters.
  size_t at = 0;
  for (const char* block :
       {" ***** INDEXING OF    ", " ***** REFINED DIFFRACTION PARAMETERS *****",
        " REFINED PARAMETERS:   BEAM ORIENTATION CELL POSITION         \n",
        " SPACE GROUP NUMBER     19\n", " REFINEMENT RESULTS FOR EACH SEGMENT:",
        "  SEGID   NACC    DelX    DelY      DelZ\n      1 ",
        " ***** DETERMINATION OF LATTICE CHARACTER AND BRAVAIS LATTICE *****"}) {
    const size_t next = listing.find(block, at);
    ASSERT_NE(next, std::string::npos) << block << "\n" << listing;
    at = next;
  }
  EXPECT_EQ(listing.find("not listed"), std::string::npos);
}

TEST(Verfeinern, RefusalsEndWithTheirStatus) {
  {
    SCOPED_TRACE("too few spots for refxytau");
    Image im(10);
    std::string listing;
    const IndexedRefinementResult r = im.refine_from(im.start_basis(), listing);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(listing, "");
    EXPECT_EQ(im.geometry.basis, Mat3{});
    EXPECT_EQ(r.esd, 3.0f);
  }
  {
    SCOPED_TRACE("reciprocal cell volume x 10^12 below 1");
    Image im;
    Mat3 tiny = im.start_basis();
    for (float& e : tiny) e *= 1.0e-3f;  // volume about 4.4e-15
    std::string listing;
    EXPECT_EQ(im.refine_from(tiny, listing).status, -3);
    EXPECT_EQ(listing, "");
  }
  {
    SCOPED_TRACE("nothing to refine");
    Image im;
    im.refine = "";
    std::string listing;
    EXPECT_EQ(im.refine_from(im.start_basis(), listing).status, 0);
  }
}

TEST(Verfeinern, ConvergenceWarning) {
  EXPECT_EQ(convergence_warning(0.0312f),
            "\n !!! WARNING !!! REFINEMENT DID NOT CONVERGE\n"
            "                 CONVERGENCE OF WEIGHTS OF TARGET FUNCTION   3.1E-02 (should be <  2.0E-02)\n");
}

}  // namespace
}  // namespace zirp
