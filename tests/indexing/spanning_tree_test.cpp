// Spanning forest, local indexing and index origin: links on hand-made
// nodes (integral, half-integral, quality exactly at the limit), refusals,
// the order of equal populations, triples beyond 16 bits; a still image
// indexed from its spots with the true indices of the simulation; and a
// planted index offset undone with the beam of its origin.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "indexing/index_origin.hpp"
#include "indexing/local_indexing.hpp"
#include "indexing/spanning_tree.hpp"
#include "lattice_fixture.hpp"

namespace zirp {
namespace {

test::Crystal ortho() {
  test::Crystal xt;
  xt.cell = {40, 50, 60, 90, 90, 90};
  xt.rot = test::rotation({0.4, -0.2, 0.9}, 50.0);
  return xt;
}

Vec3 at(const test::Crystal& xt, double h, double k, double l) {
  return test::to_float(test::times(xt.reciprocal(), {h, k, l}));
}

constexpr Vec3 kOrigin{0, 0, 0};

TEST(Stree, IntegralLinksShareASubtreeAndHalfIntegralOnesDoNot) {
  const test::Crystal xt = ortho();
  const Mat3 b = test::to_float(xt.reciprocal());
  // One axis apart: same subtree, triples from the origin.
  const SpanningForest f = stree(0.05f, 4, 0.7f, b, std::vector<Vec3>{at(xt, 2, 1, 0), at(xt, 3, 1, 0), kOrigin});
  ASSERT_EQ(f.nsub, 1);
  EXPECT_EQ(f.hkl[0], (Hkl{2, 1, 0}));
  EXPECT_EQ(f.hkl[1], (Hkl{3, 1, 0}));
  EXPECT_EQ(f.hkl[2], (Hkl{0, 0, 0}));
  EXPECT_EQ(f.population[0], 3);

  // Half an axis from every other node: quality 0, a subtree of its own.
  const SpanningForest g = stree(0.05f, 4, 0.7f, b, std::vector<Vec3>{at(xt, 1, 0, 0), at(xt, 1.5, 0, 0), kOrigin});
  ASSERT_EQ(g.nsub, 2);
  EXPECT_EQ(g.subtree[0], 1);
  EXPECT_EQ(g.subtree[1], 2);
  EXPECT_EQ(g.order, (std::vector<int16_t>{1, 2}));
}

TEST(Stree, QualityEqualToTheLimitOpensANewSubtree) {
  const test::Crystal xt = ortho();
  const Mat3 b = test::to_float(xt.reciprocal());
  const std::vector<Vec3> nodes{at(xt, 1, 0, 0), kOrigin};  // quality exactly 1
  EXPECT_EQ(stree(0.05f, 4, 1.0f, b, nodes).nsub, 2);
  EXPECT_EQ(stree(0.05f, 4, 0.99f, b, nodes).nsub, 1);
}

TEST(Stree, RefusesBadInput) {
  const test::Crystal xt = ortho();
  const Mat3 b = test::to_float(xt.reciprocal());
  Mat3 left = b;
  for (int x = 0; x < 3; ++x) left[x] = -left[x];
  const std::vector<Vec3> two{at(xt, 1, 0, 0), kOrigin};
  EXPECT_EQ(stree(0.05f, 4, 0.7f, b, std::vector<Vec3>{kOrigin}).nsub, -1);
  EXPECT_EQ(stree(0.05f, 0, 0.7f, b, two).nsub, -1);
  EXPECT_EQ(stree(0.05f, 4, 0.7f, left, two).nsub, -1);
  EXPECT_EQ(stree(0.05f, 4, 0.7f, Mat3{}, two).nsub, -1);
  EXPECT_EQ(stree(0.05f, 4, 0.7f, b, std::vector<Vec3>(32768, kOrigin)).nsub, -1);
  // One spot and the origin: linked and indexed.
  const SpanningForest one = stree(0.05f, 4, 0.7f, b, two);
  ASSERT_EQ(one.nsub, 1);
  EXPECT_EQ(one.hkl[0], (Hkl{1, 0, 0}));
}

TEST(Stree, TriplesBeyondSixteenBitsLeaveTheirNodesUnindexedAndAlone) {
  // A reciprocal axis a* so short that spots lie 100000 steps along it.
  test::Crystal xt;
  xt.cell = {1.0e6, 50, 60, 90, 90, 90};
  const Mat3 b = test::to_float(xt.reciprocal());
  const std::vector<Vec3> nodes{at(xt, 100000, 1, 0), at(xt, 100001, 1, 0), at(xt, 2, 1, 0),
                                at(xt, 1, 0, 0), kOrigin};
  const SpanningForest f = stree(0.05f, 4, 0.7f, b, nodes);
  ASSERT_GE(f.nsub, 3);
  EXPECT_EQ(f.indexed[0], 0);
  EXPECT_EQ(f.indexed[1], 0);
  EXPECT_EQ(f.hkl[0], (Hkl{0, 0, 0}));
  EXPECT_EQ(f.hkl[1], (Hkl{0, 0, 0}));
  EXPECT_NE(f.subtree[0], f.subtree[1]);
  EXPECT_EQ(f.population[f.subtree[0] - 1], 1);
  EXPECT_EQ(f.population[f.subtree[1] - 1], 1);
  // The near spots keep their indices.
  EXPECT_EQ(f.hkl[2], (Hkl{2, 1, 0}));
  EXPECT_EQ(f.hkl[3], (Hkl{1, 0, 0}));
  int total = 0;
  for (int16_t p : f.population) total += p;
  EXPECT_EQ(total, 5);

  // idxtree leaves them without index.
  std::vector<Hkl> hkl(4, Hkl{9, 9, 9});
  Mat3 bb = b;
  std::string listing;
  const LocalIndexing li = idxtree(listing, false, 0.05f, 4, 0.7f, std::span(nodes).first(4),
                                   {0, 0, 1}, bb, hkl);
  EXPECT_EQ(hkl[0], (Hkl{0, 0, 0}));
  EXPECT_EQ(hkl[1], (Hkl{0, 0, 0}));
  EXPECT_EQ(li.m, 2);
}

TEST(Idxtree, EqualPopulationsIndexTheSmallerSubtreeNumber) {
  const test::Crystal xt = ortho();
  Mat3 b = test::to_float(xt.reciprocal());
  // The origin with (1,0,0) is subtree 1; two spots half a step off form
  // subtree 2 of the same population.
  const std::vector<Vec3> spots{at(xt, 0.5, 0.5, 0.5), at(xt, 1.5, 0.5, 0.5), at(xt, 1, 0, 0)};
  std::vector<Hkl> hkl(3);
  std::string listing;
  const LocalIndexing li = idxtree(listing, false, 0.05f, 4, 0.7f, spots, {0, 0, 1}, b, hkl);
  EXPECT_EQ(li.m, 1);
  EXPECT_EQ(hkl[2], (Hkl{1, 0, 0}));
  EXPECT_EQ(hkl[0], (Hkl{0, 0, 0}));
  EXPECT_EQ(hkl[1], (Hkl{0, 0, 0}));
  EXPECT_NE(listing.find("     1            2\n     2            2\n"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("INDEX ORIGIN"), std::string::npos);  // fewer than 3
}

TEST(Idxtree, NoSpotIsRefusedAndThreeSpotsReachTheOrigin) {
  const test::Crystal xt = ortho();
  Mat3 b = test::to_float(xt.reciprocal());
  std::string listing;
  std::vector<Hkl> none;
  const LocalIndexing li = idxtree(listing, false, 0.05f, 4, 0.7f, {}, {0, 0, 1}, b, none);
  EXPECT_EQ(li.m, 0);
  EXPECT_NE(listing.find(" NUMBER OF SUBTREES     -1"), std::string::npos) << listing;

  std::vector<Hkl> hkl(3);
  listing.clear();
  const std::vector<Vec3> three{at(xt, 1, 0, 0), at(xt, 0, 1, 0), at(xt, 1, 1, 1)};
  const LocalIndexing l3 = idxtree(listing, true, 0.05f, 4, 0.7f, three, {0, 0, 1}, b, hkl);
  EXPECT_EQ(l3.m, 3);
  EXPECT_NE(listing.find("DETERMINATION OF THE INDEX ORIGIN"), std::string::npos);
}

// A still image of a primitive lattice indexed locally from a slightly
// wrong basis: the largest subtree carries the true indices.
TEST(Idxtree, IndexesAStillWithItsTrueIndices) {
  test::Crystal xt;
  xt.cell = {38, 46, 57, 90, 90, 90};
  xt.rot = test::rotation({0.2, 0.7, -0.3}, 37.0);
  const test::Detector det;
  test::StillOptions opt;
  opt.shell = 0.0012;
  const auto spots = test::simulate_still(xt, det, opt);
  const std::vector<Vec3> v = test::spot_vectors(spots);
  for (const bool known : {true, false}) {
    // The true basis turned by 0.3 degrees.
    Mat3 b = test::to_float(test::compose(test::rotation({1, 1, 0}, 0.3), xt.reciprocal()));
    std::vector<Hkl> hkl(v.size());
    std::string listing;
    const LocalIndexing li = idxtree(listing, known, 0.05f, 4, 0.7f, v, Vec3{0, 0, 1}, b, hkl);
    ASSERT_GT(li.m, static_cast<int>(0.7 * v.size())) << known;
    int right = 0, wrong = 0;
    for (size_t i = 0; i < v.size(); ++i) {
      if (is_zero(hkl[i])) continue;
      const bool same = spots[i].lattice && hkl[i][0] == spots[i].hkl[0] &&
                        hkl[i][1] == spots[i].hkl[1] && hkl[i][2] == spots[i].hkl[2];
      (same ? right : wrong) += 1;
    }
    EXPECT_GE(right, li.m - 3) << "known " << known << " wrong " << wrong;
    // The fit brings B back to the true basis.
    const Mat3 t = test::to_float(xt.reciprocal());
    for (int e = 0; e < 9; ++e) EXPECT_NEAR(b[e], t[e], 2e-5f) << known;
  }
}

TEST(Orghkl, UndoesAPlantedOffsetWithTheBeamOfItsOrigin) {
  test::Crystal xt;
  xt.cell = {38, 46, 57, 90, 90, 90};
  xt.rot = test::rotation({0.2, 0.7, -0.3}, 37.0);
  const test::Detector det;
  test::StillOptions opt;
  opt.shell = 0.0012;
  opt.false_frac = 0.0;
  const auto spots = test::simulate_still(xt, det, opt);
  const std::vector<Vec3> v = test::spot_vectors(spots);
  const Vec3 s0{0, 0, 1};
  // The shift other than 0 whose lattice vector lies closest to the sphere.
  std::array<int, 3> delta{};
  double best = 1e9;
  for (int l = -2; l <= 2; ++l)
    for (int k = -2; k <= 2; ++k)
      for (int h = -2; h <= 2; ++h) {
        if (h == 0 && k == 0 && l == 0) continue;
        const auto st = test::still_construction(det.s0(), xt.rvec(h, k, l));
        if (st && std::fabs(st->tau) < best) {
          best = std::fabs(st->tau);
          delta = {h, k, l};
        }
      }
  std::vector<Hkl> hkl;
  for (const auto& s : spots)
    hkl.push_back(Hkl{static_cast<int16_t>(s.hkl[0] + delta[0]), static_cast<int16_t>(s.hkl[1] + delta[1]),
                      static_cast<int16_t>(s.hkl[2] + delta[2])});
  std::string listing;
  const Vec3 s0b = orghkl(listing, test::to_float(xt.reciprocal()), s0, v, hkl);
  for (size_t i = 0; i < spots.size(); ++i)
    EXPECT_EQ(hkl[i], (Hkl{static_cast<int16_t>(spots[i].hkl[0]), static_cast<int16_t>(spots[i].hkl[1]),
                           static_cast<int16_t>(spots[i].hkl[2])}));
  const test::V3 beam = test::still_construction(det.s0(), xt.rvec(delta[0], delta[1], delta[2]))->s;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(s0b[i], beam[i], 1e-5);
  EXPECT_NE(listing.find(" *"), std::string::npos);
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 11 + 5);  // header and five rows
}

TEST(Orghkl, RefusalsChangeNothing) {
  const test::Crystal xt = ortho();
  const Mat3 b = test::to_float(xt.reciprocal());
  const std::vector<Vec3> v{at(xt, 1, 0, 0)};
  struct Case {
    Mat3 b;
    Vec3 s0;
    size_t n;
  };
  const Case cases[] = {{b, {0, 0, 1}, 0}, {b, {0, 0, 0}, 1}, {Mat3{}, {0, 0, 1}, 1}};
  for (const Case& c : cases) {
    std::vector<Hkl> hkl{Hkl{3, 0, 0}};
    std::string listing;
    const Vec3 s0b = orghkl(listing, c.b, c.s0, std::span(v).first(c.n), hkl);
    EXPECT_EQ(s0b, c.s0);
    EXPECT_TRUE(listing.empty());
    EXPECT_EQ(hkl[0], (Hkl{3, 0, 0}));
  }
}

}  // namespace
}  // namespace zirp
