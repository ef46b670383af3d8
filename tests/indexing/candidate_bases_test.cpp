// Candidate bases of a known cell: the reduced basis against the centring
// translations of the published table and the successive minima of the
// lattice, the metric of every candidate, the order of the rotation grid,
// table sizes and capacities where the grid ball would overshoot, and the
// cells for which nothing is built.
#include "indexing/candidate_bases.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lattice_fixture.hpp"

namespace zirp {
namespace {

using test::Centring;

struct Lattice {
  int32_t space_group;
  Cell cell;
  Centring centring;
};

const Lattice kLattices[] = {
    {16, {10, 20, 30, 90, 90, 90}, Centring::P},     // P222
    {5, {61, 35, 48, 90, 103, 90}, Centring::C},     // C2
    {23, {40, 50, 60, 90, 90, 90}, Centring::I},     // I222
    {22, {50, 60, 70, 90, 90, 90}, Centring::F},     // F222
    {146, {60, 60, 80, 90, 90, 120}, Centring::R},   // R3, hexagonal axes
    {1, {31, 37, 44, 77, 84, 95}, Centring::P},      // P1
};

// Gram matrix of the rows of a basis.
std::array<double, 9> gram_rows(const test::M3& m) {
  std::array<double, 9> g;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) g[i + 3 * j] = test::dotp(test::row_of(m, i), test::row_of(m, j));
  return g;
}

// Gram matrix of a cell from its constants.
std::array<double, 9> gram_cell(const Cell& c) {
  const double d = M_PI / 180.0;
  const double ca = std::cos(c[3] * d), cb = std::cos(c[4] * d), cg = std::cos(c[5] * d);
  return {c[0] * c[0],      c[0] * c[1] * cg, c[0] * c[2] * cb, c[0] * c[1] * cg, c[1] * c[1],
          c[1] * c[2] * ca, c[0] * c[2] * cb, c[1] * c[2] * ca, c[2] * c[2]};
}

int64_t det_int(const std::array<int32_t, 9>& m) {
  return int64_t{m[0]} * (int64_t{m[4]} * m[8] - int64_t{m[7]} * m[5]) -
         int64_t{m[3]} * (int64_t{m[1]} * m[8] - int64_t{m[7]} * m[2]) +
         int64_t{m[6]} * (int64_t{m[1]} * m[5] - int64_t{m[4]} * m[2]);
}

TEST(Setbases, ReducedBasisIsAPrimitiveBasisOfTheCentredLattice) {
  for (const Lattice& lat : kLattices) {
    SCOPED_TRACE(lat.space_group);
    std::vector<Mat3> table(1000);
    const CandidateBases cb = setbases(lat.space_group, lat.cell, table);
    ASSERT_EQ(cb.nbas, 925);
    const test::M3 red = test::to_double(table[462]);  // v = 0, the middle of the grid

    // Conventional axes = IDX x reduced axes: the metric of the given cell.
    test::M3 idx, conv{};
    for (int i = 0; i < 9; ++i) idx[i] = cb.idx[i];
    for (int i = 0; i < 3; ++i)
      for (int x = 0; x < 3; ++x)
        for (int j = 0; j < 3; ++j) conv[i + 3 * x] += idx[i + 3 * j] * red[j + 3 * x];
    const auto g = gram_rows(conv), want = gram_cell(lat.cell);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(g[k], want[k], 2e-3 * (1 + std::fabs(want[k])));

    // Lattice points per cell, and each reduced axis a lattice vector of the
    // centred lattice: its conventional coordinates (rows of IDX^-1) are
    // integers plus a centring translation.
    EXPECT_EQ(det_int(cb.idx), test::lattice_points(lat.centring));
    const test::M3 frac = test::inverse(idx);
    for (int i = 0; i < 3; ++i) {
      bool on = false;
      for (const test::V3& t : test::centring_translations(lat.centring)) {
        bool all = true;
        for (int j = 0; j < 3; ++j) {
          const double x = frac[i + 3 * j] - t[j];
          all = all && std::fabs(x - std::round(x)) < 1e-9;
        }
        on = on || all;
      }
      EXPECT_TRUE(on) << "reduced axis " << i;
    }

    // Reduced: the axis lengths are the successive minima of the lattice.
    test::Crystal xt;
    for (int i = 0; i < 6; ++i) xt.cell[i] = lat.cell[i];
    xt.centring = lat.centring;
    const auto minima = test::successive_minima(xt);
    const auto lens = test::row_lengths(red);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(lens[i], minima[i], 1e-4 * minima[i]);
    EXPECT_GT(test::det3d(test::transpose(red)), 0.0);  // right-handed
  }
}

TEST(Setbases, SevenCandidatesAreTheHalfTurnsAroundTheReducedBasis) {
  std::vector<Mat3> table(7);
  const CandidateBases cb = setbases(16, {10, 20, 30, 90, 90, 90}, table);
  ASSERT_EQ(cb.nbas, 7);
  const test::M3 red = test::to_double(table[3]);
  const test::V3 axes[7] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 0},
                            {0, 0, 1},  {0, 1, 0},  {1, 0, 0}};
  for (int k = 0; k < 7; ++k) {
    if (k == 3) continue;
    const test::M3 rot = test::rotation(axes[k], 180.0);
    for (int i = 0; i < 3; ++i) {
      const test::V3 want = test::times(rot, test::row_of(red, i));
      const test::V3 got = test::row_of(test::to_double(table[k]), i);
      for (int x = 0; x < 3; ++x) EXPECT_NEAR(got[x], want[x], 2e-5 * 30) << "candidate " << k;
    }
  }
}

TEST(Setbases, EveryCandidateKeepsTheMetricOfTheReducedCell) {
  std::vector<Mat3> table(1000000);
  const CandidateBases cb = setbases(146, {60, 60, 80, 90, 90, 120}, table);
  ASSERT_EQ(cb.nbas, 997841);
  const int middle = (cb.nbas - 1) / 2;
  const auto ref = gram_rows(test::to_double(table[middle]));
  double worst = 0.0;
  for (int k = 0; k < cb.nbas; ++k) {
    const auto g = gram_rows(test::to_double(table[k]));
    for (int e = 0; e < 9; ++e) worst = std::max(worst, std::fabs(g[e] - ref[e]) / ref[0]);
  }
  EXPECT_LT(worst, 2e-6);
  // The half-turns about -x and +x are the same rotation.
  for (int e = 0; e < 9; ++e) EXPECT_NEAR(table[0][e], table[cb.nbas - 1][e], 1e-4);
}

TEST(Setbases, OvershootingCapacitiesUseTheLargestBallThatFits) {
  struct Case {
    int capacity, nbas;
  };
  // Ball sizes of radius 0..6: 1, 7, 33, 123, 257, 515, 925.
  const Case cases[] = {{1, 1},     {5, 1},     {6, 1},     {7, 7},     {114, 33},
                        {122, 33},  {123, 123}, {905, 515}, {924, 515}, {925, 925}};
  const float kGuard = 1234.5f;
  for (const Case& c : cases) {
    std::vector<Mat3> table(static_cast<size_t>(c.capacity) + 4);
    for (Mat3& m : table) m.fill(kGuard);
    const CandidateBases cb =
        setbases(1, {31, 37, 44, 77, 84, 95}, std::span(table).first(static_cast<size_t>(c.capacity)));
    EXPECT_EQ(cb.nbas, c.nbas) << "capacity " << c.capacity;
    for (int k = cb.nbas; k < c.capacity; ++k) EXPECT_EQ(table[k][0], 0.0f);
    for (size_t k = static_cast<size_t>(c.capacity); k < table.size(); ++k) EXPECT_EQ(table[k][0], kGuard);
  }
  std::vector<Mat3> none;
  EXPECT_EQ(setbases(1, {31, 37, 44, 77, 84, 95}, none).nbas, 0);
}

TEST(Setbases, ImpossibleCellsOrGroupsBuildNothing) {
  struct Case {
    int32_t space_group;
    Cell cell;
  };
  const Case cases[] = {
      {1, {30, 40, 50, 0.5f, 90, 90}}, {1, {30, 40, 50, 90, 180, 90}}, {1, {0, 40, 50, 90, 90, 90}},
      {1, {30, 40, 50, 60, 60, 150}},  {75, {50, 55, 60, 90, 90, 90}}, {0, {30, 40, 50, 90, 90, 90}},
      {-3, {30, 40, 50, 90, 90, 90}},  {231, {30, 40, 50, 90, 90, 90}}};
  for (const Case& c : cases) {
    std::vector<Mat3> table(7);
    for (Mat3& m : table) m.fill(9.0f);
    const CandidateBases cb = setbases(c.space_group, c.cell, table);
    EXPECT_EQ(cb.nbas, 0) << c.space_group << " " << c.cell[0] << " " << c.cell[3];
    for (const Mat3& m : table) EXPECT_EQ(m, Mat3{});
    EXPECT_EQ(cb.idx, (std::array<int32_t, 9>{}));
    EXPECT_EQ(cb.rcell_red, Cell{});
  }
  // Within the 1 % tolerance the cell is used exactly as given.
  std::vector<Mat3> table(1);
  const CandidateBases cb = setbases(75, {50, 50.3f, 60, 90, 90, 90}, table);
  ASSERT_EQ(cb.nbas, 1);
  const auto lens = test::row_lengths(test::to_double(table[0]));
  EXPECT_NEAR(lens[0], 50.0, 1e-3);
  EXPECT_NEAR(lens[1], 50.3, 1e-3);
}

}  // namespace
}  // namespace zirp
