// Observation keys and re-indexing: the unique-reflection numbers of
// observations under each alternative (hklhash) and under the chosen one
// (setidx), checked against the key positions found by a plain scan for
// the representative that the data-set generator computes; the re-indexed
// indices and basis; the observations and images that get no number.
#include "scaling/observation_keys.hpp"

#include <gtest/gtest.h>

#include "indexing_fixture.hpp"

namespace zirp {
namespace {

using test::kFourfold;
using test::kIdentity;
using test::kTwin;

const Cell kCell{30.0f, 30.0f, 20.0f, 90.0f, 90.0f, 90.0f};

std::vector<AlternativeKeys> keys_of(const test::SmallTable& f, const test::HandmadeJob& j) {
  std::vector<AlternativeKeys> keys(j.rec.size(), AlternativeKeys{9, 9, 9, 9});
  hklhash(f.ops(), 1, static_cast<int32_t>(j.images.size()), j.images, j.alt, f.t, j.hkl, j.rec, keys);
  return keys;
}

TEST(ObservationKeys, NumbersUnderEachAlternative) {
  const test::SmallTable f = test::small_table(75, kCell, 2.5f, 30.0f);
  const int32_t n = test::number_of(f, {3, 1, 2}), twin = test::number_of(f, {1, 3, -2});
  ASSERT_GT(n, 0);
  ASSERT_GT(twin, 0);
  ASSERT_NE(n, twin);
  test::HandmadeJob j;
  j.add_image({kIdentity, kTwin});
  j.add({3, 1, 2});
  j.add({-3, -1, -2});  // the Friedel mate
  j.add({20, 0, 0});    // beyond the table's resolution
  j.add({3, 1, 2}, 100.0f, 0.0f);
  j.add({3, 1, 2}, 100.0f, 1.0f, 0.0f);
  // The fourfold turns alternative 3 into alternative 1: the observation
  // tells nothing about the alternatives.
  j.add_image({kIdentity, kTwin, kFourfold});
  j.add({3, 1, 2});
  // A divisor of 2: whole indices only where the rows give even sums.
  const ReindexMatrix half = test::reindex_matrix({1, 1, 0, -1, 1, 0, 0, 0, 2});
  j.add_image({half}, 2);
  j.add({1, 0, 0});
  j.add({4, 2, 1});
  const auto keys = keys_of(f, j);
  EXPECT_EQ(keys[0], (AlternativeKeys{n, twin, 0, 0}));
  EXPECT_EQ(keys[1], keys[0]);
  EXPECT_LT(keys[2][0], 0);
  EXPECT_EQ(keys[3], AlternativeKeys{});
  EXPECT_EQ(keys[4], AlternativeKeys{});
  EXPECT_EQ(keys[5], (AlternativeKeys{-n, -twin, -n, 0}));
  EXPECT_EQ(keys[6], AlternativeKeys{});
  EXPECT_EQ(keys[7], (AlternativeKeys{test::number_of(f, {3, -1, 1}), 0, 0, 0}));
}

TEST(ObservationKeys, ImagesWithoutUsableAlternatives) {
  const test::SmallTable f = test::small_table(75, kCell, 2.5f, 30.0f);
  test::HandmadeJob j;
  j.add_image({});
  j.add({3, 1, 2});
  j.add_image({kIdentity, kTwin, kIdentity, kTwin, kIdentity});
  j.add({3, 1, 2});
  j.add_image({kIdentity}, 0);
  j.add({3, 1, 2});
  for (const AlternativeKeys& k : keys_of(f, j)) EXPECT_EQ(k, AlternativeKeys{});
}

TEST(ObservationKeys, SystematicAbsenceUnderOneAlternative) {
  // P4_2: 0 0 l present for even l only. (1, 0, 0) is (0, 0, 1) under the
  // second alternative.
  const test::SmallTable f = test::small_table(77, kCell, 2.5f, 30.0f);
  test::HandmadeJob j;
  AlternativeIndexings& a = j.add_image({kIdentity, test::reindex_matrix({0, 0, 1, 0, 1, 0, 1, 0, 0})});
  j.add({1, 0, 0});
  const auto keys = keys_of(f, j);
  EXPECT_EQ(keys[0], (AlternativeKeys{test::number_of(f, {1, 0, 0}), 0, 0, 0}));
  // Chosen, the absent reflection's own key gives the number.
  a.CHOICE = 2;
  std::vector<int32_t> chosen(1, 0);
  setidx(f.ops(), a, f.t, j.images[0], j.hkl, j.rec, chosen);
  EXPECT_EQ(chosen[0], test::position_of(f.t, {0, 0, 1, 0}));
  EXPECT_GT(chosen[0], 0);
  EXPECT_EQ(j.hkl[0], (ObservedIndices{0, 0, 1, 1}));
}

TEST(ObservationKeys, ChoiceAppliedToIndicesBasisAndNumbers) {
  const test::SmallTable f = test::small_table(75, kCell, 2.5f, 30.0f);
  test::HandmadeJob j;
  AlternativeIndexings& a = j.add_image({kIdentity, kTwin});
  const std::array<float, 9> basis{1.5f, -2.0f, 29.9f, 28.0f, 10.0f, 0.5f, -0.25f, 19.0f, 6.0f};
  for (size_t i = 0; i < 9; ++i) j.images[0].DIFPARM[DifparmLayout::basis + i] = basis[i];
  j.add({3, 1, 2});
  j.add({2, 5, 1}, 100.0f, 0.0f);  // unusable for the comparisons, yet numbered
  a.CHOICE = 2;
  std::vector<int32_t> chosen(2, 0);
  setidx(f.ops(), a, f.t, j.images[0], j.hkl, j.rec, chosen);
  // (k, h, -l): the indices as re-indexed, not their representative.
  EXPECT_EQ(j.hkl[0], (ObservedIndices{1, 3, -2, 1}));
  EXPECT_EQ(j.hkl[1], (ObservedIndices{5, 2, -1, 1}));
  EXPECT_EQ(chosen[0], test::number_of(f, {1, 3, -2}));
  EXPECT_EQ(chosen[1], test::number_of(f, {5, 2, -1}));
  // New a = b, b = a, c = -c.
  const Difparm& d = j.images[0].DIFPARM;
  EXPECT_EQ(basis_vector(d, 0), (Vec3{28.0f, 10.0f, 0.5f}));
  EXPECT_EQ(basis_vector(d, 1), (Vec3{1.5f, -2.0f, 29.9f}));
  EXPECT_EQ(basis_vector(d, 2), (Vec3{0.25f, -19.0f, -6.0f}));
}

TEST(ObservationKeys, NoChoiceAndCentringBreakingRecords) {
  const test::SmallTable f = test::small_table(75, kCell, 2.5f, 30.0f);
  test::HandmadeJob j;
  AlternativeIndexings& none = j.add_image({kIdentity, kTwin});
  none.CHOICE = 0;
  j.images[0].DIFPARM[DifparmLayout::basis] = 30.0f;
  j.add({3, 1, 2});
  AlternativeIndexings& half = j.add_image({test::reindex_matrix({1, 1, 0, -1, 1, 0, 0, 0, 2})}, 2);
  j.add({1, 0, 0}, 50.0f, 2.0f);  // h + k odd: breaks the centring
  j.add({4, 2, 1}, 50.0f, 2.0f);
  std::vector<int32_t> chosen(3, 0);
  const Difparm before = j.images[0].DIFPARM;
  setidx(f.ops(), none, f.t, j.images[0], j.hkl, j.rec, chosen);
  setidx(f.ops(), half, f.t, j.images[1], j.hkl, j.rec, chosen);
  EXPECT_EQ(j.images[0].DIFPARM, before);
  EXPECT_EQ(j.hkl[0], (ObservedIndices{3, 1, 2, 1}));
  EXPECT_EQ(chosen[0], 0);
  // Kept out of every later phase, its indices as read.
  EXPECT_EQ(chosen[1], 0);
  EXPECT_EQ(j.rec[1].SIGMA, -1.0f);
  EXPECT_EQ(j.hkl[1], (ObservedIndices{1, 0, 0, 1}));
  EXPECT_EQ(j.hkl[2], (ObservedIndices{3, -1, 1, 1}));
  EXPECT_EQ(chosen[2], test::number_of(f, {3, -1, 1}));
  EXPECT_EQ(j.rec[2].SIGMA, 2.0f);
}

}  // namespace
}  // namespace zirp
