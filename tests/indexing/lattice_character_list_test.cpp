// The lattice characters listed after refinement: the crystal system of a
// Bravais symbol ("h" split by the angles at MAX_CELL_ANGLE_ERROR=), the
// marks and their cut (the first in quality order always listed, nothing
// above a quality of 100 marked), and the table of a primitive
// orthorhombic lattice.
#include "indexing/lattice_character_list.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "lib/fatal.hpp"
#include "spot_list_fixture.hpp"

namespace zirp {
namespace {

TEST(LatticeCharacters, CrystalSystemOfABravaisSymbol) {
  struct Case {
    std::array<char, 2> bt;
    Cell cell;
    int32_t code;
  };
  const Case cases[] = {
      {{'a', 'P'}, {50, 60, 70, 80, 85, 95}, 1},
      {{'m', 'C'}, {50, 60, 70, 90, 100, 90}, 3},
      {{'o', 'I'}, {50, 60, 70, 90, 90, 90}, 4},
      {{'t', 'P'}, {50, 50, 70, 90, 90, 90}, 5},
      {{'c', 'F'}, {50, 50, 50, 90, 90, 90}, 8},
      {{'h', 'P'}, {50, 50, 70, 90, 90, 120}, 7},    // hexagonal axes
      {{'h', 'R'}, {50, 50, 50, 80, 80, 80.5f}, 6},  // rhombohedral axes
      // |gamma - alpha| and |gamma - beta| below 2, |alpha - beta| = 3 not looked at.
      {{'h', 'R'}, {50, 50, 50, 58.5f, 61.5f, 60}, 6},
      {{'h', 'R'}, {50, 50, 50, 60, 60.5f, 62}, 7},  // |gamma - alpha| exactly 2
      {{'h', 'R'}, {50, 50, 50, 60.5f, 60, 62}, 7},  // |gamma - beta| exactly 2
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lattice_character_system(c.bt, c.cell, 2.0f), c.code)
        << c.bt[0] << c.bt[1] << " " << c.cell[3] << " " << c.cell[4] << " " << c.cell[5];
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        dup2(2, 1);  // death tests read standard error
        lattice_character_system({'x', 'P'}, {50, 50, 50, 90, 90, 90}, 2.0f);
      },
      testing::ExitedWithCode(kFatalStatus), "  !!! ERROR !!! UNKNOWN LATTICE SYMBOL");
}

// 44 characters of the table whose cells all meet their ideal, with the
// given qualities; cell `bad` (a table position, 0-based) breaks its ideal.
LatticeCharacterFits fits_with(const std::array<float, kLatticeCharacters>& quality, int bad = -1) {
  LatticeCharacterFits f;
  for (size_t i = 0; i < f.size(); ++i) {
    f[i].latch = LATCH0[i];
    f[i].bravt = BRAVT[i];
    f[i].cell = {50, 50, 50, 90, 90, 90};  // meets every system's constraints
    f[i].quality = quality[i];
  }
  if (bad >= 0) f[static_cast<size_t>(bad)].cell = {50, 50, 60, 90, 90, 90};
  return f;
}

TEST(LatticeCharacters, MarksAreCutAtTheFirstUnmarkedCharacter) {
  std::array<float, kLatticeCharacters> q;
  q.fill(500.0f);
  q[3] = 2.0f;   // marked
  q[10] = 0.5f;  // best
  q[20] = 2.0f;  // the same quality as position 3: after it
  q[0] = 4.0f;   // position 0 (cF) breaks its ideal: the run of marks ends here
  q[7] = 6.0f;   // marked, but above the quality where the run ended
  const LatticeCharacterMarks m = mark_lattice_characters(fits_with(q, 0), 0.03f, 2.0f);
  EXPECT_EQ(m.order[0], 11);
  EXPECT_EQ(m.order[1], 4);
  EXPECT_EQ(m.order[2], 21);
  EXPECT_EQ(m.order[3], 1);
  EXPECT_EQ(m.order[4], 8);
  std::string marks;
  for (int i : {10, 3, 20, 0, 7}) marks += m.mark[static_cast<size_t>(i)];
  EXPECT_EQ(marks, "***  ");
}

TEST(LatticeCharacters, NothingAboveAQualityOf100IsMarked) {
  std::array<float, kLatticeCharacters> q;
  q.fill(999.0f);
  q[5] = 150.0f;
  q[6] = 100.0f;
  LatticeCharacterMarks m = mark_lattice_characters(fits_with(q), 0.03f, 2.0f);
  EXPECT_EQ(m.order[0], 7);
  EXPECT_EQ(m.mark[6], '*');   // exactly 100
  EXPECT_EQ(m.mark[5], ' ');
  q[6] = 100.5f;
  m = mark_lattice_characters(fits_with(q), 0.03f, 2.0f);
  EXPECT_EQ(m.order[0], 7);
  for (char c : m.mark) EXPECT_EQ(c, ' ');  // even the best one
}

// A primitive orthorhombic lattice: the listing's header with the two
// tolerances, the best character first, the oP character at the cell, no
// tetragonal, hexagonal or cubic one.
TEST(LatticeCharacters, ListingOfAPrimitiveOrthorhombicLattice) {
  test::Crystal xt{{50, 62, 74, 90, 90, 90}, test::Centring::P, test::rotation({1, 2, 3}, 30)};
  const Mat3 rbas = test::to_float(xt.reciprocal());
  std::string listing;
  ASSERT_EQ(list_lattice_characters(listing, 0, rbas, 0.03f, 2.0f), 0);
  EXPECT_NE(listing.find("\n MAX_CELL_AXIS_ERROR=      0.03 (relative error)\n"
                         " MAX_CELL_ANGLE_ERROR=      2.0 (Degrees)\n\n"
                         "  LATTICE-  BRAVAIS-   QUALITY  UNIT CELL CONSTANTS (ANGSTROEM & DEGREES)\n"
                         " CHARACTER  LATTICE     OF FIT      a      b      c   alpha  beta gamma\n\n"),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find("\n    32        oP          0.0      50.0   62.0   74.0  90.0  90.0  90.0\n"),
            std::string::npos)
      << listing;
  const size_t table = listing.find("gamma\n\n") + 7;
  std::istringstream rows(listing.substr(table));
  std::string line;
  int n = 0;
  while (std::getline(rows, line)) {
    ++n;
    EXPECT_EQ(line.size(), 2u + 4 + 8 + 2 + 13 + 10 + 14 + 18) << line;
    const char system = line[14];
    EXPECT_TRUE(system == 'a' || system == 'm' || system == 'o') << line;
  }
  EXPECT_GE(n, 4);
}

}  // namespace
}  // namespace zirp
