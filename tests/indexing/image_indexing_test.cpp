// The steps of the per-image indexing pipeline: the trusted spots at the
// boundaries of the trusted radius, the resolution range and an excluded
// range, and their cap; the histogram step; the beam refinement starts
// from and the verdict on an image; and, through the job on one image, the
// 30 clusters the known-cell search sees and the exclusion of an image
// whose local indexing gives three spots.
#include "indexing/image_indexing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "indexing/candidate_bases.hpp"
#include "indexing/known_cell_basis.hpp"
#include "indexing/zoduva.hpp"
#include "lib/detector_geometry.hpp"
#include "spot_list_fixture.hpp"
#include "support/scratch_dir.hpp"

namespace zirp {
namespace {

// A 100 x 100 detector of 0.1 mm pixels at 10 mm, the beam along z; every
// spot trusted unless a test narrows a limit.
struct SmallDetector {
  ZoduvaInput in;
  std::vector<std::array<float, 2>> excluded;
  std::vector<SegmentLab> lab = std::vector<SegmentLab>(1);
  Vec3 s0{0.0f, 0.0f, 1.0f};
  SmallDetector() {
    in.detector.NX = in.detector.NY = 100;
    in.TRUSTED_REGION = {0.0f, 10.0f};
    in.INCLUDE_RESOLUTION_RANGE = {1000.0f, 0.0f};
    const DetectorSegment seg{};
    det2lab(0.1f, 0.1f, {50.0f, 50.0f, 10.0f, identity3<float>()}, std::span(&seg, 1), lab);
  }
  TrustedSpots select(const std::vector<float>& x, const std::vector<float>& y) {
    in.EXCLUDE_RESOLUTION_RANGE = excluded;
    const std::vector<int16_t> seg(x.size(), 1);
    TrustedSpots t;
    select_trusted_spots(in, lab, s0, 1.0f, seg, x, y, t);
    return t;
  }
};

TEST(TrustedSpots, TheTrustedRadiusKeepsItsBoundaries) {
  // Relative radius 2 sqrt(((x - 50) / 100)^2 + ((y - 50) / 100)^2): 0.5 at
  // (75, 50) and (50, 25), 0.48 at (74, 50), 0.52 at (76, 50).
  SmallDetector d;
  d.in.TRUSTED_REGION = {0.5f, 0.5f};
  const TrustedSpots t = d.select({74, 75, 76, 50, 50}, {50, 50, 50, 25, 24});
  EXPECT_EQ(t.x, (std::vector<float>{75, 50}));
  EXPECT_EQ(t.y, (std::vector<float>{50, 25}));
  // The spot vector of (75, 50): p = (2.5, 0, 10) mm, v = p / |p| - S0.
  ASSERT_EQ(t.v.size(), 2u);
  const double len = std::hypot(2.5, 10.0);
  EXPECT_NEAR(t.v[0][0], 2.5 / len, 1e-6);
  EXPECT_NEAR(t.v[0][1], 0.0, 1e-6);
  EXPECT_NEAR(t.v[0][2], 10.0 / len - 1.0, 1e-6);
}

// A limit d on the spot of reciprocal length q is met exactly when q d = 1
// in single precision; such a d is looked for next to 1 / q.
float exact_limit(float q) {
  float d = 1.0f / q;
  for (int i = 0; i < 8 && q * d != 1.0f; ++i) d = std::nextafter(d, q * d < 1.0f ? 1e9f : 0.0f);
  return d;
}

TEST(TrustedSpots, ResolutionLimitsAndExcludedRanges) {
  SmallDetector d;
  const std::vector<float> x{80}, y{50};
  const Vec3 v = d.select(x, y).v.at(0);
  const float q = std::sqrt(dot(v, v));
  const float limit = exact_limit(q);
  ASSERT_EQ(q * limit, 1.0f);
  const float above = std::nextafter(limit, 1e9f), below = std::nextafter(limit, 0.0f);
  struct Case {
    std::array<float, 2> include;
    std::vector<std::array<float, 2>> excluded;
    bool kept;
  };
  const Case cases[] = {
      {{limit, 0.0f}, {}, false},  // exactly at the low-resolution limit
      {{above, 0.0f}, {}, true},
      {{1000.0f, limit}, {}, true},  // exactly at the high-resolution limit
      {{1000.0f, above}, {}, false},
      {{1000.0f, 0.0f}, {{above, below}}, false},  // strictly inside an excluded range
      {{1000.0f, 0.0f}, {{2.0f, 1.0f}, {above, below}}, false},
      {{1000.0f, 0.0f}, {{limit, below}}, true},  // on its low-resolution end
      {{1000.0f, 0.0f}, {{above, limit}}, true},  // on its high-resolution end
      {{1000.0f, 0.0f}, {{2.0f, 1.0f}}, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    d.in.INCLUDE_RESOLUTION_RANGE = cases[i].include;
    d.excluded = cases[i].excluded;
    EXPECT_EQ(d.select(x, y).size(), cases[i].kept ? 1u : 0u);
  }
}

TEST(TrustedSpots, AtMost3000InFileOrder) {
  SmallDetector d;
  std::vector<float> x, y;
  for (int k = 0; k < 3100; ++k) {
    x.push_back(60.0f + 0.01f * static_cast<float>(k));
    y.push_back(k == 5 ? 2000.0f : 40.0f);  // one spot outside the trusted radius
  }
  d.in.TRUSTED_REGION = {0.0f, 1.0f};
  const TrustedSpots t = d.select(x, y);
  ASSERT_EQ(t.size(), 3000u);
  EXPECT_EQ(t.x.front(), x[0]);
  EXPECT_EQ(t.x[5], x[6]);
  EXPECT_EQ(t.x.back(), x[3000]);
}

TEST(HistogramStep, GivenOrFromTheMeanPairDistance) {
  const float pixel = 1.0e-3f;
  const std::vector<Vec3> two{{0, 0, 0}, {3.0f, 4.0f, 0}};                // distance 5
  const std::vector<Vec3> three{{0, 0, 0}, {3.0f, 4.0f, 0}, {0, 0, 2.0f}};  // 5, 2, sqrt(29)
  const double mean3 = (5.0 + 2.0 + std::sqrt(29.0)) / 3.0;
  EXPECT_EQ(histogram_step(0.02f, three, pixel), 0.02f);
  EXPECT_NEAR(histogram_step(0.0f, two, pixel), 5.0 / 511.0, 1e-7);      // the plain sum
  EXPECT_NEAR(histogram_step(-1.0f, three, pixel), mean3 / 511.0, 1e-7);
  EXPECT_EQ(histogram_step(-1.0f, std::vector<Vec3>{{0, 0, 0}}, pixel), pixel / 2);
  EXPECT_EQ(histogram_step(-1.0f, three, 1.0f), 0.5f);  // half a pixel when larger
}

TEST(ImageVerdict, StartingBeamAndAcceptance) {
  const Vec3 s0{0, 0, 1}, s0b{0, 0.01f, 1};
  EXPECT_EQ(starting_beam(" BEAM ORIENTATION", s0, s0b), s0b);
  EXPECT_EQ(starting_beam(" ORIENTATION CELLBEAM", s0, s0b), s0b);  // anywhere
  EXPECT_EQ(starting_beam(" ORIENTATION CELL POSITION", s0, s0b), s0);
  EXPECT_EQ(starting_beam(std::string(78, ' ') + "BEAM", s0, s0b), s0);  // beyond 80 characters
  EXPECT_EQ(starting_beam(std::string(76, ' ') + "BEAM", s0, s0b), s0b);

  struct Case {
    int32_t indexed, trusted;
    float fraction;
    bool accepted;
  };
  for (const Case& c : {Case{40, 100, 0.4f, true}, Case{39, 100, 0.4f, false},
                        Case{1, 0, 0.4f, true}, Case{0, 0, 0.4f, false},
                        Case{-1, 0, 0.0f, false}, Case{31, 100, 0.3f, true},
                        // single precision: 100 x 0.3f is 30.000002
                        Case{30, 100, 0.3f, false}}) {
    EXPECT_EQ(accepted_image(c.indexed, c.trusted, c.fraction), c.accepted)
        << c.indexed << " of " << c.trusted;
  }
}

// The job's listing of one image of `spots` (known cell P2(1)2(1)2(1)).
std::string listing_of_one_image(const test::TrueImage& image, int32_t maxcl) {
  test::ScratchDir dir(true);
  dir.write("SPOT.ZIRP", test::spot_list_text({image}));
  test::RunValues v(test::StillSetup(), 1);
  v.known_cell(19, {50, 62, 74, 90, 90, 90});
  v.in.MAXIMUM_NUMBER_OF_DIFFERENCE_VECTOR_CLUSTERS = maxcl;
  zoduva(v.in, 1);
  return test::read_file("LP_01.tmp");
}

test::TrueImage one_image(int target_spots) {
  test::SpotListOptions o;
  o.crystal.cell = {50, 62, 74, 90, 90, 90};
  o.hits = 1;
  o.target_spots = target_spots;
  o.false_fraction = 0.0;
  o.missed = 0.0;
  o.seed = 9;
  return test::simulate_images(test::StillSetup(), o).at(0);
}

// With room for 60 clusters all are listed, but the known-cell search
// sees the first 30: the fraction listed is what the search (ubasis, on the
// candidates of the cell) explains of the first 30 listed clusters, not of
// all of them.
TEST(ImagePipeline, TheKnownCellSearchSeesThirtyClusters) {
  const std::string lp = listing_of_one_image(one_image(500), 60);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(lp, m, std::regex("DETERMINED +([0-9]+)\n")));
  const auto nclus = static_cast<size_t>(std::stoi(m[1]));
  ASSERT_GT(nclus, 30u);
  ASSERT_TRUE(std::regex_search(lp, m, std::regex("difference vectors +([-0-9.]+) ")));
  const double fraction = std::stod(m[1]);
  const size_t table = lp.find("CLUSTER INDICES\n");
  ASSERT_NE(table, std::string::npos);
  std::istringstream rows(lp.substr(table + 16));
  std::vector<Vec3> x;
  std::vector<float> w;
  for (size_t k = 1; k <= nclus; ++k) {
    size_t number = 0;
    Vec3 v{};
    float freq = 0, h = 0;
    ASSERT_TRUE(rows >> number >> v[0] >> v[1] >> v[2] >> freq >> h >> h >> h);
    ASSERT_EQ(number, k);
    x.push_back(v);
    w.push_back(freq);
  }
  std::vector<Mat3> table_of_bases(1000000);
  const CandidateBases c = setbases(19, {50, 62, 74, 90, 90, 90}, table_of_bases);
  const std::span<const Mat3> candidates(table_of_bases.data(), static_cast<size_t>(c.nbas));
  const float first30 = ubasis(0.1f, candidates, std::span(x).first(30), std::span(w).first(30)).fraction;
  const float all = ubasis(0.1f, candidates, x, w).fraction;
  EXPECT_NEAR(fraction, first30, 1e-5);
  EXPECT_GT(std::fabs(first30 - all), 1e-3) << first30 << " " << all;
}

// Four spots at lattice points h, h + e1, h + e2, h + e1 + e2 (e1, e2 unit
// steps along two axes) of a still: three of them give local indexing
// three spots and the image ends with -1 indexed spots; all four take it
// on to refinement, which needs more spots (0).
TEST(ImagePipeline, ThreeLocallyIndexedSpotsAreTooFew) {
  test::SpotListOptions o;
  o.crystal.cell = {50, 62, 74, 90, 90, 90};
  o.hits = 1;
  o.target_spots = 3000;
  o.noise = 0.0;
  o.false_fraction = 0.0;
  o.missed = 0.0;
  o.seed = 4;
  const test::TrueImage full = test::simulate_images(test::StillSetup(), o).at(0);
  std::map<std::array<int, 3>, test::TrueSpot> at;
  // Spots away from the beam and from the corners: well inside the
  // resolution range and the trusted radius.
  for (const test::TrueSpot& s : full.spots) {
    const double r = 2 * std::hypot((s.x - 737.5) / 1475, (s.y - 839.5) / 1679);
    if (std::hypot(s.x - 737.0, s.y - 840.0) > 200.0 && r < 0.9) at[s.hkl] = s;
  }
  std::vector<test::TrueSpot> square;
  for (const auto& [h, s] : at) {
    for (const auto& [e1, e2] : {std::pair(0, 1), std::pair(0, 2), std::pair(1, 2)}) {
      std::array<int, 3> a = h, b = h, c = h;
      a[e1] += 1;
      b[e2] += 1;
      c[e1] += 1;
      c[e2] += 1;
      if (at.contains(a) && at.contains(b) && at.contains(c) && square.empty())
        square = {s, at[a], at[b], at[c]};
    }
  }
  ASSERT_EQ(square.size(), 4u);
  for (const size_t n : {3u, 4u}) {
    SCOPED_TRACE(n);
    test::TrueImage few = full;
    few.spots.assign(square.begin(), square.begin() + static_cast<std::ptrdiff_t>(n));
    const std::string lp = listing_of_one_image(few, 30);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(lp, m, std::regex("SUBTREE    POPULATION\n +1 +([0-9]+)\n"))) << lp;
    EXPECT_EQ(std::stoul(m[1]), n);
    EXPECT_NE(lp.find(" NUMBER OF INDEXED SPOTS                     " +
                      std::string(n == 3 ? "    -1" : "     0") + "\n"),
              std::string::npos) << lp;
    EXPECT_NE(lp.find(" EXCLUDING IMAGE  img_00001.cbf\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace zirp
