// Alternative indexings of an image: the number of indexings that the
// lattice allows for the space group (the index of the group's rotations in
// those of the lattice: P4, P6, P321, P23, I4, R3, F23 two; P3 four; P422,
// C2 one), the divisor of the image's centring, matrices that bring images
// written in another setting (a known merohedral operator) back onto the
// job's setting up to a rotation of the group, and the failures. Bases come
// from the independent geometry of the test fixture.
#include "scaling/alternative_indexings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "lib/diffraction_fixture.hpp"
#include "lib/symmetry.hpp"

namespace zirp {
namespace {

using IntM = std::array<int32_t, 9>;  // row by row, acting on index columns

// A DIFPARM whose basis is `basis` (columns a, b, c) combined by the rows
// of `r`: written vector i = sum_j r(i,j) vector j.
Difparm difparm_of(const test::M3& basis, const IntM& r = {1, 0, 0, 0, 1, 0, 0, 0, 1}) {
  Difparm d{};
  d[2] = 1.0f;
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 3; ++c) {
      double v = 0.0;
      for (int j = 0; j < 3; ++j) v += r[static_cast<size_t>(3 * i + j)] * basis[static_cast<size_t>(3 * j + c)];
      d[static_cast<size_t>(DifparmLayout::basis + 3 * i + c)] = static_cast<float>(v);
    }
  return d;
}

test::M3 oriented(const std::array<double, 6>& cell, int turn) {
  const test::V3 axes[3] = {{0.3, -0.5, 0.81}, {-0.7, 0.2, 0.4}, {0.1, 0.9, -0.3}};
  return test::compose(test::rotation(axes[turn % 3], 37.0 + 71.0 * turn), test::standard_basis(cell));
}

Cell to_cell(const std::array<double, 6>& c) {
  return {float(c[0]), float(c[1]), float(c[2]), float(c[3]), float(c[4]), float(c[5])};
}

// The group's proper rotations as matrices acting on index columns.
std::vector<IntM> index_rotations(int32_t sg, const Cell& cell) {
  std::vector<int32_t> rot(9 * kMaxProperRotations);
  const SpaceGroupSymmetry s = xsymy(2, cell, sg, rot);
  std::vector<IntM> out;
  for (int32_t m = 0; m < s.nop; ++m) {
    IntM t{};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) t[static_cast<size_t>(3 * r + c)] = rot[static_cast<size_t>(9 * m + 3 * c + r)];
    out.push_back(t);
  }
  return out;
}

IntM product(const IntM& a, const IntM& b) {
  IntM p{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) p[static_cast<size_t>(3 * r + c)] += a[static_cast<size_t>(3 * r + k)] * b[static_cast<size_t>(3 * k + c)];
  return p;
}

IntM coefficients(const ReindexMatrix& m) {
  return {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
}

// The smallest member of the coset {g X}; X must be divisible by d.
IntM coset(const std::vector<IntM>& group, IntM x, int32_t d) {
  for (int32_t& v : x) v /= d;
  IntM best = product(group[0], x);
  for (const IntM& g : group) best = std::min(best, product(g, x));
  return best;
}

TEST(AlternativeIndexings, CountsAndDivisorsOfTheLattice) {
  struct Case {
    int32_t sg;
    std::array<double, 6> cell;
    int32_t count, divisor;
  };
  const Case cases[] = {
      {75, {79.1, 79.1, 38.0, 90, 90, 90}, 2, 1},   {168, {61.0, 61.0, 93.0, 90, 90, 120}, 2, 1},
      {150, {61.0, 61.0, 93.0, 90, 90, 120}, 2, 1}, {195, {63.0, 63.0, 63.0, 90, 90, 90}, 2, 1},
      {79, {81.0, 81.0, 42.0, 90, 90, 90}, 2, 2},   {146, {82.0, 82.0, 61.0, 90, 90, 120}, 2, 3},
      {143, {61.0, 61.0, 93.0, 90, 90, 120}, 4, 1}, {89, {79.1, 79.1, 38.0, 90, 90, 90}, 1, 1},
      {5, {81.0, 52.0, 43.0, 90, 104.0, 90}, 1, 2}, {196, {103.0, 103.0, 103.0, 90, 90, 90}, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sg);
    const Cell cell = to_cell(c.cell);
    const std::vector<IntM> group = index_rotations(c.sg, cell);
    for (int turn = 0; turn < 3; ++turn) {
      const Difparm d = difparm_of(oriented(c.cell, turn));
      AlternativeIndexings a;
      altidx(c.sg, d, c.sg, cell, kMaxAlternatives, a);
      ASSERT_EQ(a.NALT, c.count);
      EXPECT_EQ(a.divisor, c.divisor);
      bool identity_found = false;
      for (int32_t j = 0; j < a.NALT; ++j) {
        const IntM m = coefficients(a.matrix[static_cast<size_t>(j)]);
        // Each alternative is a setting of the same cell...
        const BasisValues b = basreidx(d, a.divisor, a.matrix[static_cast<size_t>(j)]);
        for (int v = 0; v < 3; ++v) {
          const Vec3 x = basis_vector(b, v);
          EXPECT_NEAR(std::sqrt(dot(x, x)), c.cell[static_cast<size_t>(v)], 0.01);
        }
        // ...and one of them is the image's own, up to a rotation.
        bool divisible = true;
        for (int32_t e : m) divisible = divisible && e % a.divisor == 0;
        if (divisible) {
          IntM unit = m;
          for (int32_t& e : unit) e /= a.divisor;
          identity_found = identity_found || std::find(group.begin(), group.end(), unit) != group.end();
        }
      }
      EXPECT_TRUE(identity_found);
    }
  }
}

TEST(AlternativeIndexings, ReindexedImagesComeBackToOneSetting) {
  // P4 written with (k, h, -l) for every other image: for every image one
  // alternative undoes the operator up to a rotation of the group, and the
  // alternatives of all images are the same settings.
  const std::array<double, 6> c{79.1, 79.1, 38.0, 90, 90, 90};
  const Cell cell = to_cell(c);
  const std::vector<IntM> group = index_rotations(75, cell);
  const IntM twin{0, 1, 0, 1, 0, 0, 0, 0, -1};
  std::set<std::set<IntM>> settings;
  for (int image = 0; image < 6; ++image) {
    const IntM r = image % 2 == 1 ? twin : IntM{1, 0, 0, 0, 1, 0, 0, 0, 1};
    const Difparm d = difparm_of(oriented(c, image), r);
    AlternativeIndexings a;
    altidx(75, d, 75, cell, kMaxAlternatives, a);
    ASSERT_EQ(a.NALT, 2);
    std::set<IntM> cosets;
    bool undone = false;
    for (int32_t j = 0; j < a.NALT; ++j) {
      const IntM mr = product(coefficients(a.matrix[static_cast<size_t>(j)]), r);
      cosets.insert(coset(group, mr, a.divisor));
      undone = undone || std::find(group.begin(), group.end(), mr) != group.end();
    }
    EXPECT_TRUE(undone) << image;
    settings.insert(cosets);
  }
  EXPECT_EQ(settings.size(), 1u);
}

TEST(AlternativeIndexings, CentredImagesGiveWholeIndices) {
  const std::array<double, 6> c{81.0, 52.0, 43.0, 90, 104.0, 90};
  AlternativeIndexings a;
  altidx(5, difparm_of(oriented(c, 1)), 5, to_cell(c), kMaxAlternatives, a);
  ASSERT_GE(a.NALT, 1);
  ASSERT_EQ(a.divisor, 2);
  for (int32_t j = 0; j < a.NALT; ++j)
    for (int32_t h = -4; h <= 4; ++h)
      for (int32_t k = -4; k <= 4; ++k)
        for (int32_t l = -4; l <= 4; ++l) {
          if ((h + k) % 2 != 0) continue;
          const ReindexMatrix& m = a.matrix[static_cast<size_t>(j)];
          for (int r = 0; r < 3; ++r) EXPECT_EQ((m[4 * r] * h + m[4 * r + 1] * k + m[4 * r + 2] * l) % 2, 0);
        }
}

TEST(AlternativeIndexings, ImagesWithoutIndexing) {
  const std::array<double, 6> c{79.1, 79.1, 38.0, 90, 90, 90};
  const Cell cell = to_cell(c);
  // A left-handed basis.
  AlternativeIndexings a;
  a.NALT = 7;
  altidx(75, difparm_of(oriented(c, 0), {0, 1, 0, 1, 0, 0, 0, 0, 1}), 75, cell, kMaxAlternatives, a);
  EXPECT_EQ(a.NALT, 0);
  EXPECT_EQ(a.divisor, 0);
  for (const ReindexMatrix& m : a.matrix) EXPECT_EQ(m, ReindexMatrix{});
  // A cell more than 1 % away from the constraints of the file's group.
  altidx(75, difparm_of(oriented({79.1, 81.0, 38.0, 90, 90, 90}, 1)), 75, cell, kMaxAlternatives, a);
  EXPECT_EQ(a.NALT, 0);
  // A file without space group counts as primitive.
  altidx(0, difparm_of(oriented(c, 2)), 75, cell, kMaxAlternatives, a);
  EXPECT_EQ(a.NALT, 2);
  EXPECT_EQ(a.divisor, 1);
}

TEST(AlternativeIndexings, ReexpressedBasis) {
  const Difparm d = difparm_of(oriented({50, 60, 70, 90, 90, 90}, 1));
  const ReindexMatrix identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  const BasisValues same = basreidx(d, 1, identity);
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(same[i], d[static_cast<size_t>(DifparmLayout::basis) + i]);
  EXPECT_EQ(basreidx(d, 0, identity), BasisValues{});
}

}  // namespace
}  // namespace zirp
