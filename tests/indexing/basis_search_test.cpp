// Bases from difference-vector clusters: the known-cell search on still
// images of four crystal systems (the orientation up to an ambiguity of the
// lattice), its refusals and tie rule on hand-made clusters; the
// unknown-cell search and subtree merge on P, C, I and F lattices (a
// primitive basis of the true lattice, reduced), the recovery of an axis
// halved in the given basis, and no doubled axis with false spots.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "indexing/candidate_bases.hpp"
#include "indexing/cluster_basis.hpp"
#include "indexing/difference_vectors.hpp"
#include "indexing/known_cell_basis.hpp"
#include "indexing/subtree_merge.hpp"
#include "lattice_fixture.hpp"

namespace zirp {
namespace {

using test::Centring;

constexpr float kSepminPx = 7.0f, kRadiusPx = 3.0f;

struct ClusterList {
  std::vector<Vec3> x;
  std::vector<float> w;
  float dmin = 0.0f;  // SEPMIN in 1/Angstrom
};

// The clusters of a still image with the pipeline's automatic grid step.
ClusterList clusters_of(const std::vector<test::SimSpot>& spots, const test::Detector& det,
                        int32_t maxcl = 30) {
  const std::vector<Vec3> v = test::spot_vectors(spots);
  double sum = 0.0;
  for (size_t j = 0; j < v.size(); ++j)
    for (size_t k = j + 1; k < v.size(); ++k)
      sum += std::sqrt(double(v[j][0] - v[k][0]) * (v[j][0] - v[k][0]) +
                       double(v[j][1] - v[k][1]) * (v[j][1] - v[k][1]) +
                       double(v[j][2] - v[k][2]) * (v[j][2] - v[k][2]));
  const double n = static_cast<double>(v.size());
  const float mean = static_cast<float>(2.0 * sum / (n * (n - 1.0)));
  const float w = static_cast<float>(det.pixel_reciprocal());
  const float rgrid = std::max(mean / 511.0f, 0.5f * w);
  ClusterList c;
  c.dmin = kSepminPx * w;
  std::vector<Vec3> xc(static_cast<size_t>(maxcl));
  std::vector<float> fr(static_cast<size_t>(maxcl));
  DifvecWork work;
  const int32_t ncl = difvec(v, rgrid, c.dmin, kRadiusPx * w, maxcl, work, xc, fr);
  c.x.assign(xc.begin(), xc.begin() + ncl);
  c.w.assign(fr.begin(), fr.begin() + ncl);
  return c;
}

// Real-space axes (rows) of a reciprocal basis (columns).
test::M3 real_rows(const Mat3& reciprocal) { return test::inverse(test::to_double(reciprocal)); }

// One still image: the crystal and the width of the shell of reflections.
struct StillCase {
  std::string name;
  int32_t space_group;
  Cell cell;
  Centring centring;
  test::V3 axis;
  double angle;
  double shell;

  test::Crystal crystal() const {
    test::Crystal xt;
    for (int i = 0; i < 6; ++i) xt.cell[i] = cell[i];
    xt.centring = centring;
    xt.rot = test::rotation(axis, angle);
    return xt;
  }
  ClusterList clusters() const {
    const test::Detector det;
    test::StillOptions opt;
    opt.shell = shell;
    return clusters_of(test::simulate_still(crystal(), det, opt), det);
  }
};

class KnownCell : public ::testing::TestWithParam<StillCase> {};

TEST_P(KnownCell, RecoversTheOrientationUpToAnAmbiguity) {
  const StillCase& kc = GetParam();
  const test::Crystal xt = kc.crystal();
  const ClusterList c = kc.clusters();
  ASSERT_GE(c.x.size(), 10u);

  std::vector<Mat3> table(1000000);
  const CandidateBases cb = setbases(kc.space_group, kc.cell, table);
  ASSERT_GT(cb.nbas, 0);
  const ClusterBasis found =
      ubasis(0.1f, std::span(table).first(static_cast<size_t>(cb.nbas)), c.x, c.w);
  ASSERT_GT(found.fraction, 0.5f);

  // Conventional axes found: IDX times the reduced ones.
  const test::M3 red = real_rows(found.basis);
  test::M3 conv{};
  for (int i = 0; i < 3; ++i)
    for (int x = 0; x < 3; ++x)
      for (int j = 0; j < 3; ++j) conv[i + 3 * x] += cb.idx[i + 3 * j] * red[j + 3 * x];
  // conv = K T with T the true conventional axes (rows): K integral, det 1,
  // keeping the metric, and the rest a rotation below 0.2 degrees.
  const test::M3 t = test::transpose(xt.real());
  const test::M3 k = test::compose(conv, test::inverse(t));
  test::M3 ki;
  for (int e = 0; e < 9; ++e) {
    ki[e] = std::round(k[e]);
    EXPECT_NEAR(k[e], ki[e], 0.02) << kc.name;
  }
  EXPECT_NEAR(test::det3d(ki), 1.0, 1e-9) << kc.name;
  const test::M3 kt = test::compose(ki, t);
  const test::M3 g1 = test::compose(kt, test::transpose(kt)), g0 = test::compose(t, test::transpose(t));
  for (int e = 0; e < 9; ++e) EXPECT_NEAR(g1[e], g0[e], 1e-6 * (1 + g0[0]));
  EXPECT_LT(test::residual_rotation_deg(kt, conv), 0.2) << kc.name;
}

INSTANTIATE_TEST_SUITE_P(
    FourSystems, KnownCell,
    ::testing::Values(
        StillCase{"triclinic", 1, {31, 37, 44, 77, 84, 95}, Centring::P, {0.3, 0.5, -0.8}, 23.0, 0.0027},
        StillCase{"monoclinicC", 5, {61, 35, 48, 90, 103, 90}, Centring::C, {-0.7, 0.2, 0.4}, 131.0, 0.0025},
        StillCase{"orthorhombic", 19, {42, 51, 66, 90, 90, 90}, Centring::P, {0.1, -0.9, 0.3}, 64.0, 0.0012},
        StillCase{"tetragonalI", 79, {57, 57, 73, 90, 90, 90}, Centring::I, {0.8, 0.1, 0.6}, 201.0, 0.0016}),
    [](const auto& info) { return info.param.name; });

// Clusters at exact lattice vectors of the orthorhombic cell in `rot`.
ClusterList exact_clusters(const test::Crystal& xt, const std::vector<std::array<int, 3>>& hkl) {
  ClusterList c;
  float w = 10.0f;
  for (const auto& h : hkl) {
    c.x.push_back(test::to_float(xt.rvec(h[0], h[1], h[2])));
    c.w.push_back(w);
    w += 1.0f;
  }
  return c;
}

Mat3 index_matrix(const test::Crystal& xt) { return test::to_float(test::transpose(xt.real())); }

const std::vector<std::array<int, 3>> kShortTriples{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0},
                                                     {1, 0, 1}, {0, 1, 1}, {1, -1, 0}, {2, 1, 1}};

TEST(Ubasis, EqualScoresTakeTheLaterCandidate) {
  test::Crystal xt;
  xt.cell = {40, 50, 60, 90, 90, 90};
  xt.rot = test::rotation({0.4, -0.2, 0.9}, 50.0);
  const ClusterList c = exact_clusters(xt, kShortTriples);
  // The same lattice indexed after a half-turn about c: an equal score.
  test::Crystal turned = xt;
  turned.rot = test::compose(xt.rot, test::rotation({0, 0, 1}, 180.0));
  const Mat3 a = index_matrix(xt), b = index_matrix(turned);
  for (const auto& order : {std::vector<Mat3>{a, b}, std::vector<Mat3>{b, a}}) {
    const ClusterBasis r = ubasis(0.1f, order, c.x, c.w);
    EXPECT_FLOAT_EQ(r.fraction, 1.0f);
    const Mat3 want = invers(order[1]).b;
    for (int e = 0; e < 9; ++e) EXPECT_NEAR(r.basis[e], want[e], 2e-6f);
  }
}

TEST(Ubasis, RefusalsGiveZeroAndMinusOne) {
  test::Crystal xt;
  xt.cell = {40, 50, 60, 90, 90, 90};
  xt.rot = test::rotation({0.4, -0.2, 0.9}, 50.0);
  const Mat3 good = index_matrix(xt);
  Mat3 left = good;  // a left-handed copy: one axis reversed
  for (int x = 0; x < 3; ++x) left[0 + 3 * x] = -left[0 + 3 * x];
  Mat3 flat = good;  // singular: third axis = first
  for (int x = 0; x < 3; ++x) flat[2 + 3 * x] = flat[0 + 3 * x];
  const ClusterList all = exact_clusters(xt, kShortTriples);
  ClusterList light = all;
  for (float& w : light.w) w = 0.01f;  // nothing reaches 0.1
  // Matches along one line only leave the rotation about it undetermined.
  const ClusterList line = exact_clusters(xt, {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {-1, 0, 0}});

  struct Case {
    const char* what;
    std::vector<Mat3> cand;
    const ClusterList* c;
  };
  const Case cases[] = {{"no candidate", {}, &all},
                        {"below 0.1", {good}, &light},
                        {"left-handed", {left}, &all},
                        {"singular", {flat}, &all},
                        {"collinear", {good}, &line}};
  for (const Case& k : cases) {
    const ClusterBasis r = ubasis(0.1f, k.cand, k.c->x, k.c->w);
    EXPECT_EQ(r.fraction, -1.0f) << k.what;
    EXPECT_EQ(r.basis, Mat3{}) << k.what;
  }
  // The good candidate alone is accepted.
  EXPECT_FLOAT_EQ(ubasis(0.1f, std::vector<Mat3>{good}, all.x, all.w).fraction, 1.0f);
}

// The rows of `rows` span the true lattice: each lies near a lattice vector
// and those lattice vectors form a primitive basis (|det| of their
// conventional coordinates is one over the lattice points per cell). With
// `reduced`, the lattice vectors are the shortest ones: their lengths are
// the successive minima of the lattice.
void expect_lattice_basis(const test::Crystal& xt, const test::M3& rows, const std::string& what,
                          bool reduced = false) {
  const std::optional<test::M3> snapped = test::snap_to_lattice(xt, rows, 0.1);
  ASSERT_TRUE(snapped.has_value()) << what;
  const double det = std::fabs(test::det3d(test::fractional_rows(xt, *snapped)));
  EXPECT_NEAR(det * test::lattice_points(xt.centring), 1.0, 1e-9) << what;
  if (!reduced) return;
  const auto minima = test::successive_minima(xt);
  const auto lens = test::row_lengths(*snapped);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(lens[i], minima[i], 1e-9 * minima[i]) << what;
}

class UnknownCell : public ::testing::TestWithParam<StillCase> {};

TEST_P(UnknownCell, GivesTheReducedCell) {
  const StillCase& uc = GetParam();
  const test::Crystal xt = uc.crystal();
  const ClusterList c = uc.clusters();
  ClusterBasis b = xbasis(4, 4, 0.05f, c.dmin, c.x, c.w);
  ASSERT_GT(b.fraction, 0.0f) << uc.name;
  std::string listing;
  mergtree(listing, 0.05f, 4, 0.7f, c.dmin, 0.2f, c.x, c.w, b.basis);
  const test::M3 rows = real_rows(b.basis);
  expect_lattice_basis(xt, rows, uc.name, true);
  // The cell from the still's clusters, before any refinement: within a few
  // percent (each spot sits up to the shell width off its lattice point).
  const auto minima = test::successive_minima(xt);
  const auto lens = test::row_lengths(rows);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(lens[i], minima[i], 0.04 * minima[i]) << uc.name;
}

INSTANTIATE_TEST_SUITE_P(
    Centrings, UnknownCell,
    ::testing::Values(
        StillCase{"P", 1, {38, 46, 57, 90, 90, 90}, Centring::P, {0.2, 0.7, -0.3}, 37.0, 0.0015},
        StillCase{"C", 5, {61, 35, 48, 90, 103, 90}, Centring::C, {0.9, -0.3, 0.2}, 71.0, 0.0025},
        StillCase{"I", 79, {57, 57, 73, 90, 90, 90}, Centring::I, {-0.2, 0.6, 0.6}, 113.0, 0.0016},
        StillCase{"F", 22, {78, 86, 95, 90, 90, 90}, Centring::F, {0.5, 0.5, -0.7}, 17.0, 0.0012}),
    [](const auto& info) { return info.param.name; });

TEST(Mergtree, RecoversAnAxisHalvedInTheGivenBasis) {
  test::Crystal xt;
  xt.cell = {38, 46, 57, 90, 90, 90};
  xt.rot = test::rotation({0.2, 0.7, -0.3}, 37.0);
  const test::Detector det;
  test::StillOptions opt;
  opt.shell = 0.0015;
  const ClusterList c = clusters_of(test::simulate_still(xt, det, opt), det);
  // The true reciprocal basis with a* doubled: the real axis a halved.
  test::M3 rb = xt.reciprocal();
  for (int x = 0; x < 3; ++x) rb[x] *= 2.0;
  Mat3 basis = test::to_float(rb);
  std::string listing;
  mergtree(listing, 0.05f, 4, 0.7f, c.dmin, 0.2f, c.x, c.w, basis);
  expect_lattice_basis(xt, real_rows(basis), "halved a");
  EXPECT_NE(listing.find("RESULTS FROM LOCAL INDEXING OF"), std::string::npos);
  // The second subtree (odd h) is listed with its origin half an a* away.
  EXPECT_NE(listing.find("  *  2"), std::string::npos) << listing;
}

TEST(Mergtree, FalseSpotsNeverDoubleAnAxis) {
  const test::Detector det;
  int tried = 0;
  for (unsigned seed = 1; seed <= 4; ++seed) {
    test::Crystal xt;
    xt.cell = {44, 52, 61, 90, 98, 90};
    xt.rot = test::rotation({std::sin(seed * 1.0), std::cos(seed * 2.0), 0.5}, 29.0 * seed);
    test::StillOptions opt;
    opt.shell = 0.0013;
    opt.seed = seed;
    opt.false_frac = 0.3;
    const ClusterList c = clusters_of(test::simulate_still(xt, det, opt), det);
    ClusterBasis b = xbasis(4, 4, 0.05f, c.dmin, c.x, c.w);
    if (!(b.fraction > 0.0f)) continue;
    ++tried;
    std::string listing;
    mergtree(listing, 0.05f, 4, 0.7f, c.dmin, 0.2f, c.x, c.w, b.basis);
    expect_lattice_basis(xt, real_rows(b.basis), "seed " + std::to_string(seed));
  }
  EXPECT_GE(tried, 3);
}

// Clusters in groups: group g holds the lattice vectors of `kGroupTriples`
// shifted by offsets[g] (in units of the reciprocal axes), each with weight
// weights[g]. Links across groups are not integral, so each group becomes
// one subtree.
const std::vector<std::array<int, 3>> kGroupTriples{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}};

ClusterList grouped_clusters(const test::Crystal& xt, const std::vector<test::V3>& offsets,
                             const std::vector<float>& weights, size_t first_group_size = 20) {
  ClusterList c;
  std::vector<std::array<int, 3>> base;
  for (int h = 0; h <= 2; ++h)
    for (int k = -1; k <= 1; ++k)
      for (int l = -1; l <= 1; ++l)
        if (base.size() < first_group_size && (h > 0 || k > 0 || (k == 0 && l > 0))) base.push_back({h, k, l});
  for (size_t g = 0; g < offsets.size(); ++g)
    for (const auto& t : g == 0 ? base : kGroupTriples) {
      const test::V3 f{t[0] + offsets[g][0], t[1] + offsets[g][1], t[2] + offsets[g][2]};
      c.x.push_back(test::to_float(test::times(xt.reciprocal(), f)));
      c.w.push_back(weights[g]);
    }
  // The root (last cluster) in the largest group.
  std::swap(c.x.front(), c.x.back());
  std::swap(c.w.front(), c.w.back());
  return c;
}

size_t count_lines(const std::string& listing, const std::string& prefix) {
  size_t n = 0, pos = 0;
  while ((pos = listing.find("\n" + prefix, pos)) != std::string::npos) {
    ++n;
    ++pos;
  }
  return n;
}

TEST(Mergtree, WeakOrNearOriginsAreNotMerged) {
  test::Crystal xt;
  xt.cell = {38, 46, 57, 90, 90, 90};
  xt.rot = test::rotation({0.2, 0.7, -0.3}, 37.0);
  const Mat3 truth = test::to_float(xt.reciprocal());
  {
    // Half-lattice origins with 5 x 10 against 20 x 20: below MERGE_TREE.
    const ClusterList c = grouped_clusters(xt, {{0, 0, 0}, {0.5, 0, 0}}, {20.0f, 10.0f});
    Mat3 basis = truth;
    std::string listing;
    mergtree(listing, 0.05f, 4, 0.7f, 0.007f, 0.2f, c.x, c.w, basis);
    EXPECT_EQ(basis, truth);
    EXPECT_EQ(count_lines(listing, "     2"), 1u) << listing;  // listed, unmarked
    EXPECT_EQ(listing.find("WARNING"), std::string::npos);
  }
  {
    // A strong subtree whose origin (0.3 a*) is shorter than DMIN.
    const ClusterList c = grouped_clusters(xt, {{0, 0, 0}, {0.3, 0, 0}}, {20.0f, 40.0f});
    Mat3 basis = truth;
    std::string listing;
    mergtree(listing, 0.05f, 4, 0.7f, 0.01f, 0.2f, c.x, c.w, basis);
    EXPECT_EQ(basis, truth);
    EXPECT_EQ(count_lines(listing, "     2"), 1u) << listing;
    EXPECT_NE(listing.find(" !!! WARNING !!! some subtrees were not merged. Input parameter SEPMIN= too large ?"),
              std::string::npos)
        << listing;
  }
}

// Subtree lines of a merge listing: a blank, the mark and the rank.
size_t subtree_lines(const std::string& listing) {
  size_t n = 0;
  for (int rank = 1; rank <= 9; ++rank)
    for (const char* mark : {"  ", " *"})
      n += count_lines(listing, std::string(" ") + mark + "  " + std::to_string(rank) + "     ");
  return n;
}

TEST(Mergtree, ListsTheFiveLargestSubtrees) {
  test::Crystal xt;
  xt.cell = {38, 46, 57, 90, 90, 90};
  const std::vector<test::V3> offsets{{0, 0, 0},     {0.5, 0, 0},   {0, 0.5, 0},  {0, 0, 0.5},
                                      {0.5, 0.5, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}};
  std::vector<float> weights(offsets.size(), 5.0f);  // too weak to be merged
  weights[0] = 20.0f;
  const ClusterList c = grouped_clusters(xt, offsets, weights);
  const Mat3 truth = test::to_float(xt.reciprocal());
  Mat3 basis = truth;
  std::string listing;
  mergtree(listing, 0.05f, 4, 0.7f, 0.007f, 0.2f, c.x, c.w, basis);
  EXPECT_NE(listing.find(" NUMBER OF CLUSTER SUBTREES      7"), std::string::npos) << listing;
  EXPECT_EQ(subtree_lines(listing), 5u) << listing;
  EXPECT_EQ(basis, truth);
}

TEST(Mergtree, HalfLatticeOriginsInEveryDirectionDoubleEveryAxis) {
  // Strong subtrees at a/2, b/2 and c/2: the new lattice has each real axis
  // doubled (eight times the volume of the given cell).
  test::Crystal xt;
  xt.cell = {38, 46, 57, 90, 90, 90};
  const ClusterList c =
      grouped_clusters(xt, {{0, 0, 0}, {0.5, 0, 0}, {0, 0.5, 0}, {0, 0, 0.5}}, {20.0f, 20.0f, 20.0f, 20.0f});
  Mat3 basis = test::to_float(xt.reciprocal());
  std::string listing;
  mergtree(listing, 0.05f, 4, 0.7f, 0.007f, 0.2f, c.x, c.w, basis);
  EXPECT_EQ(subtree_lines(listing), 4u) << listing;
  EXPECT_NEAR(std::fabs(test::det3d(test::fractional_rows(xt, real_rows(basis)))), 8.0, 0.05);
}

TEST(Mergtree, SingleSubtreeIsListedAndTheBasisKept) {
  test::Crystal xt;
  xt.cell = {38, 46, 57, 90, 90, 90};
  xt.rot = test::rotation({0.2, 0.7, -0.3}, 37.0);
  std::vector<std::array<int, 3>> hkl;
  for (int h = 0; h <= 2; ++h)
    for (int k = -1; k <= 1; ++k)
      for (int l = -1; l <= 1; ++l)
        if (h > 0 || k > 0 || (k == 0 && l > 0)) hkl.push_back({h, k, l});
  const ClusterList c = exact_clusters(xt, hkl);
  Mat3 basis = test::to_float(xt.reciprocal());
  const Mat3 before = basis;
  std::string listing;
  mergtree(listing, 0.05f, 4, 0.7f, 0.007f, 0.2f, c.x, c.w, basis);
  EXPECT_EQ(basis, before);
  EXPECT_NE(listing.find(" NUMBER OF CLUSTER SUBTREES      1"), std::string::npos) << listing;
  EXPECT_NE(listing.find("  *  1"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("WARNING"), std::string::npos);
}

TEST(Xbasis, RefusesTooFewClustersNoDminOrTooLittleWeight) {
  test::Crystal xt;
  xt.cell = {38, 46, 57, 90, 90, 90};
  const ClusterList c = exact_clusters(xt, kShortTriples);
  const ClusterList two = exact_clusters(xt, {{1, 0, 0}, {0, 1, 0}});
  ClusterList light = c;
  for (float& w : light.w) w = 0.1f;  // total 0.8
  struct Case {
    const char* what;
    const ClusterList* c;
    float dmin;
  };
  const Case cases[] = {{"two clusters", &two, 0.007f}, {"no DMIN", &c, 0.0f}, {"light", &light, 0.007f}};
  for (const Case& k : cases) {
    const ClusterBasis r = xbasis(4, 4, 0.05f, k.dmin, k.c->x, k.c->w);
    EXPECT_EQ(r.fraction, 0.0f) << k.what;
    EXPECT_EQ(r.basis, Mat3{}) << k.what;
  }
  const ClusterBasis ok = xbasis(4, 4, 0.05f, 0.007f, c.x, c.w);
  EXPECT_GT(ok.fraction, 0.9f);
  expect_lattice_basis(xt, real_rows(ok.basis), "exact clusters", true);
}

}  // namespace
}  // namespace zirp
