// The 44 lattice characters: for each, a reduced cell built here to meet its
// conditions; the table's transformation must turn it into a cell of the
// character's Bravais lattice (metric and centring computed here in double
// precision), and niggli must rate it 0 at its own position and give a cell
// of the right lattice wherever else it rates it 0. Also the
// pipeline burger -> niggli on a C-centred monoclinic crystal and the
// failure paths.
#include "lib/lattice_characters.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <string>

#include "lib/reduced_cell.hpp"

namespace zirp {
namespace {

struct Fixture {
  int32_t character;
  double a, b, c, d, e, f;  // metric A = a.a, B = b.b, C = c.c, D = b.c, E = a.c, F = a.b
};

// One reduced metric per character that meets its conditions (and the
// reduction conditions its measure includes).
const Fixture kFixtures[44] = {
    {1, 100, 100, 100, 50, 50, 50},
    {2, 100, 100, 100, 30, 30, 30},
    {3, 100, 100, 100, 0, 0, 0},
    {4, 100, 100, 100, -20, -20, -20},
    {5, 100, 100, 100, -100.0 / 3, -100.0 / 3, -100.0 / 3},
    {6, 100, 100, 100, -30, -30, -40},
    {7, 100, 100, 100, -30, -35, -35},
    {8, 100, 100, 100, -30, -32, -38},
    {9, 100, 100, 150, 50, 50, 50},
    {10, 100, 100, 150, 20, 20, 30},
    {11, 100, 100, 150, 0, 0, 0},
    {12, 100, 100, 150, 0, 0, -50},
    {13, 100, 100, 150, 0, 0, -20},
    {14, 100, 100, 150, -20, -20, -10},
    {15, 100, 100, 150, -50, -50, 0},
    {16, 100, 100, 150, -30, -30, -40},
    {17, 100, 100, 150, -25, -35, -40},
    {18, 100, 150, 150, 25, 50, 50},
    {19, 100, 150, 150, 30, 50, 50},
    {20, 100, 150, 150, 30, 20, 20},
    {21, 100, 150, 150, 0, 0, 0},
    {22, 100, 150, 150, -75, 0, 0},
    {23, 100, 150, 150, -30, 0, 0},
    {24, 100, 150, 150, -125 + 200.0 / 3, -100.0 / 3, -100.0 / 3},
    {25, 100, 150, 150, -30, -20, -20},
    {26, 100, 120, 150, 25, 50, 50},
    {27, 100, 120, 150, 30, 50, 50},
    {28, 100, 120, 150, 20, 50, 40},
    {29, 100, 120, 150, 20, 40, 50},
    {30, 100, 120, 150, 60, 20, 40},
    {31, 100, 120, 150, 20, 25, 30},
    {32, 100, 120, 150, 0, 0, 0},
    {33, 100, 120, 150, 0, -30, 0},
    {34, 100, 120, 150, 0, 0, -30},
    {35, 100, 120, 150, -30, 0, 0},
    {36, 100, 120, 150, 0, -50, 0},
    {37, 100, 120, 150, -20, -50, 0},
    {38, 100, 120, 150, 0, 0, -50},
    {39, 100, 120, 150, -20, 0, -50},
    {40, 100, 120, 150, -60, 0, 0},
    {41, 100, 120, 150, -60, -20, 0},
    {42, 100, 120, 150, -60, -50, 0},
    {43, 100, 120, 150, -40, -30, -40},
    {44, 100, 120, 150, -20, -25, -30},
};

const Fixture* fixture_of(int32_t character) {
  for (const Fixture& f : kFixtures) {
    if (f.character == character) return &f;
  }
  return nullptr;
}

using M3 = std::array<std::array<double, 3>, 3>;

double det(const M3& m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

M3 inverse(const M3& m) {
  const double d = det(m);
  M3 r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      r[j][i] = (m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1]) / d;
    }
  }
  return r;
}

M3 metric_of(const Fixture& f) { return {{{f.a, f.f, f.e}, {f.f, f.b, f.d}, {f.e, f.d, f.c}}}; }

// Checks that conventional metric g fits the crystal family of `bravais`
// (relative tolerance tol).
void expect_family(const M3& g, const std::string& bravais, double tol, const std::string& what) {
  const double s = std::max({g[0][0], g[1][1], g[2][2]});
  auto eq = [&](double x, double y) { return std::fabs(x - y) <= tol * s; };
  switch (bravais[0]) {
    case 'c':
      EXPECT_TRUE(eq(g[0][0], g[1][1]) && eq(g[1][1], g[2][2])) << what;
      EXPECT_TRUE(eq(g[0][1], 0) && eq(g[0][2], 0) && eq(g[1][2], 0)) << what;
      break;
    case 'h':
      EXPECT_TRUE(eq(g[0][0], g[1][1]) && eq(g[0][2], 0) && eq(g[1][2], 0)) << what;
      EXPECT_TRUE(eq(g[0][1], -g[0][0] / 2)) << what;
      break;
    case 't':
      EXPECT_TRUE(eq(g[0][0], g[1][1])) << what;
      EXPECT_TRUE(eq(g[0][1], 0) && eq(g[0][2], 0) && eq(g[1][2], 0)) << what;
      break;
    case 'o':
      EXPECT_TRUE(eq(g[0][1], 0) && eq(g[0][2], 0) && eq(g[1][2], 0)) << what;
      break;
    case 'm':  // unique axis b
      EXPECT_TRUE(eq(g[0][1], 0) && eq(g[1][2], 0)) << what;
      break;
    default:
      break;
  }
}

int points_of(char centring) {
  switch (centring) {
    case 'C':
    case 'I':
      return 2;
    case 'R':
      return 3;
    case 'F':
      return 4;
    default:
      return 1;
  }
}

// Centring vectors (thirds and halves in twelfths) of a centring letter.
std::set<std::array<int, 3>> centring_vectors(char centring) {
  switch (centring) {
    case 'C':
      return {{0, 0, 0}, {6, 6, 0}};
    case 'I':
      return {{0, 0, 0}, {6, 6, 6}};
    case 'F':
      return {{0, 0, 0}, {0, 6, 6}, {6, 0, 6}, {6, 6, 0}};
    case 'R':
      return {{0, 0, 0}, {8, 4, 4}, {4, 8, 8}};  // obverse
    default:
      return {{0, 0, 0}};
  }
}

TEST(LatticeCharacters, TableTurnsEachCharacterIntoItsBravaisLattice) {
  std::set<int32_t> numbers;
  for (int n = 0; n < kLatticeCharacters; ++n) {
    numbers.insert(LATCH0[n]);
    const std::string bravais(BRAVT[n].begin(), BRAVT[n].end());
    const std::string what = "character " + std::to_string(LATCH0[n]) + " " + bravais;
    M3 t;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) t[i][j] = TCB[n][3 * i + j];
    }
    EXPECT_EQ(std::lround(std::fabs(det(t))), points_of(bravais[1])) << what;

    const Fixture* fx = fixture_of(LATCH0[n]);
    ASSERT_NE(fx, nullptr) << what;
    const M3 g = metric_of(*fx);
    M3 gc{};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < 3; ++k) {
          for (int l = 0; l < 3; ++l) gc[i][j] += t[i][k] * g[k][l] * t[j][l];
        }
      }
    }
    expect_family(gc, bravais, 1e-12, what);

    // The reduced basis vectors, in conventional fractional coordinates, are
    // lattice translations of the character's centring.
    const M3 ti = inverse(t);
    const auto allowed = centring_vectors(bravais[1]);
    for (int i = 0; i < 3; ++i) {
      std::array<int, 3> frac;
      for (int j = 0; j < 3; ++j) {
        const double x = ti[i][j] * 12;
        EXPECT_NEAR(x, std::round(x), 1e-9) << what;
        frac[j] = static_cast<int>(((std::lround(x) % 12) + 12) % 12);
      }
      EXPECT_TRUE(allowed.count(frac)) << what << " row " << i;
    }
  }
  EXPECT_EQ(numbers.size(), 44u);
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), 44);
}

// A right-handed basis (rows) with the given metric.
Mat3 basis_of(const Fixture& f) {
  const double r1x = std::sqrt(f.a);
  const double r2x = f.f / r1x, r2y = std::sqrt(f.b - r2x * r2x);
  const double r3x = f.e / r1x, r3y = (f.d - r3x * r2x) / r2y;
  const double r3z = std::sqrt(f.c - r3x * r3x - r3y * r3y);
  const double rows[3][3] = {{r1x, 0, 0}, {r2x, r2y, 0}, {r3x, r3y, r3z}};
  Mat3 m;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m[i + 3 * j] = static_cast<float>(rows[i][j]);
  }
  return m;
}

M3 cell_metric(const Cell& c) {
  constexpr double rad = 3.14159265358979323846 / 180.0;
  const double ca = std::cos(c[3] * rad), cb = std::cos(c[4] * rad), cg = std::cos(c[5] * rad);
  return {{{double(c[0]) * c[0], c[0] * c[1] * cg, c[0] * c[2] * cb},
           {c[0] * c[1] * cg, double(c[1]) * c[1], c[1] * c[2] * ca},
           {c[0] * c[2] * cb, c[1] * c[2] * ca, double(c[2]) * c[2]}}};
}

// The transformation and conventional cell of a fitting position belong to
// its Bravais lattice.
void expect_conventional(const LatticeCharacterFit& f, const std::string& what) {
  const std::string bravais(f.bravt.begin(), f.bravt.end());
  M3 t;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) t[i][j] = f.tcb[4 * i + j];
    EXPECT_EQ(f.tcb[4 * i + 3], 0);
  }
  EXPECT_EQ(std::lround(std::fabs(det(t))), points_of(bravais[1])) << what;
  expect_family(cell_metric(f.cell), bravais, 2e-5, what + " cell");
}

void expect_fit_at(const LatticeCharacterFits& fits, int32_t character, const std::string& what) {
  for (const LatticeCharacterFit& f : fits) {
    if (f.latch != character) continue;
    EXPECT_LT(f.quality, 0.01f) << what;
    expect_conventional(f, what);
    return;
  }
  ADD_FAILURE() << "no position for character " << character;
}

TEST(Niggli, EachCharacterScoresZeroAtItsOwnPosition) {
  for (const Fixture& f : kFixtures) {
    LatticeCharacterFits fits;
    ASSERT_EQ(niggli(basis_of(f), fits), 0) << f.character;
    for (int n = 0; n < kLatticeCharacters; ++n) {
      EXPECT_EQ(fits[n].latch, LATCH0[n]);
      EXPECT_EQ(fits[n].bravt, BRAVT[n]);
      EXPECT_GE(fits[n].quality, 0.0f);
      EXPECT_LE(fits[n].quality, 999.0f);
      // A measure that misses one of its conditions rates a cell of another
      // lattice as a fit.
      if (fits[n].quality < 0.01f) {
        expect_conventional(fits[n], "character " + std::to_string(f.character) +
                                         " also fits " + std::to_string(fits[n].latch));
      }
    }
    expect_fit_at(fits, f.character, "character " + std::to_string(f.character));
  }
}

// A hexagonal cell (A = B = 100, C = 150, D = E = 0, F = 50) against the
// characters whose measures hold max(0, F - 2D). Worked by hand: +-c are
// the only lattice vectors within 20 % of C in squared length, so D = E = 0
// in every triple tried; F = +-50, and F = +50 is the better choice
// (F = -50 costs 50 in PI and 100 in |F - A/2|). The quality is
// 100 x measure / (0.2 A0) = 5 x measure, max(0, F - 2D) = 50 of it.
TEST(Niggli, HexagonalCellAgainstTheConditionFNotAboveTwiceD) {
  const Fixture hexagonal{0, 100, 100, 150, 0, 0, 50};
  LatticeCharacterFits fits;
  ASSERT_EQ(niggli(basis_of(hexagonal), fits), 0);
  struct Case {
    int32_t character;
    float measure;  // the terms other than max(0, F - 2D), then + 50
  };
  const Case cases[] = {
      {9, 0 + 50 + 50 + 0 + 50},       // |A-B| |D-A/2| |E-A/2| |F-A/2|
      {18, 50 + 25 + 50 + 0 + 50},     // |B-C| |D-A/4| |E-A/2| |F-A/2|
      {19, 50 + 50 + 0 + 50},          // |B-C| |E-A/2| |F-A/2|
      {26, 25 + 50 + 0 + 50},          // |D-A/4| |E-A/2| |F-A/2|
      {27, 50 + 0 + 50},               // |E-A/2| |F-A/2|
  };
  for (const Case& c : cases) {
    for (const LatticeCharacterFit& f : fits) {
      if (f.latch == c.character) {
        EXPECT_NEAR(f.quality, 5.0f * c.measure, 0.05f) << c.character;
      }
    }
  }
}

TEST(Niggli, PrimitiveCubicGivesIdentityAtPositionThree) {
  LatticeCharacterFits fits;
  ASSERT_EQ(niggli({10, 0, 0, 0, 10, 0, 0, 0, 10}, fits), 0);
  const LatticeCharacterFit& cp = fits[2];
  EXPECT_EQ(cp.latch, 3);
  EXPECT_EQ(cp.quality, 0.0f);
  // Every right-handed signed permutation scores 0; the last one searched,
  // the identity, is kept.
  EXPECT_EQ(cp.tcb, (std::array<int32_t, 12>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}));
  const Cell want = {10, 10, 10, 90, 90, 90};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(cp.cell[i], want[i]);
}

TEST(Niggli, LeftHandedOrDegenerateBasisFailsWithQualitiesInRange) {
  const Mat3 bad[] = {
      {10, 0, 0, 0, 10, 0, 0, 0, -10},  // left-handed
      {10, 0, 0, 0, 10, 0, 0, 0, 0},    // flat
      {10, 0, 0, 0, 10, 0, 0, 0, NAN},
  };
  for (const Mat3& m : bad) {
    LatticeCharacterFits fits;
    EXPECT_EQ(niggli(m, fits), -1);
    for (int n = 0; n < kLatticeCharacters; ++n) {
      EXPECT_EQ(fits[n].latch, LATCH0[n]);
      EXPECT_EQ(fits[n].bravt, BRAVT[n]);
      EXPECT_EQ(fits[n].quality, 999.0f);
      for (int32_t x : fits[n].tcb) EXPECT_EQ(x, 0);
      for (float x : fits[n].cell) EXPECT_EQ(x, 0.0f);
    }
  }
}

TEST(Niggli, CCentredMonoclinicThroughBurgerScoresZeroAtCharacterTen) {
  // Conventional mC cell 60, 50, 70, beta 100, given by its reciprocal basis.
  constexpr double rad = 3.14159265358979323846 / 180.0;
  const double rows[3][3] = {
      {60, 0, 0}, {0, 50, 0}, {70 * std::cos(100 * rad), 0, 70 * std::sin(100 * rad)}};
  M3 r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r[i][j] = rows[i][j];
  }
  const M3 ri = inverse(r);  // columns: reciprocal vectors
  Mat3 rb;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) rb[i + 3 * j] = static_cast<float>(ri[i][j]);
  }
  Mat3 br;
  ASSERT_EQ(burger(1, rb, br), 0);
  LatticeCharacterFits fits;
  ASSERT_EQ(niggli(br, fits), 0);
  expect_fit_at(fits, 10, "mC through burger");
  const LatticeCharacterFit& mc = fits[9];
  ASSERT_EQ(mc.latch, 10);
  // The conventional cell comes back (up to the sign conventions of beta).
  const float want[3] = {60, 50, 70};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(mc.cell[i], want[i], 1e-3f);
  EXPECT_NEAR(std::fabs(mc.cell[4] - 90.0f), 10.0f, 1e-3f);
}

TEST(LatticeCharacters, LatticePointsOfCentringTypes) {
  const int32_t want[7] = {1, 2, 2, 2, 2, 3, 4};
  for (int32_t t = 0; t <= 6; ++t) EXPECT_EQ(idet(t), want[t]);
  for (int32_t t : {-1, 7, 100}) EXPECT_EQ(idet(t), 1);
}

}  // namespace
}  // namespace zirp
