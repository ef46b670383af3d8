// Space-group operations on Miller indices: every routine against brute
// force over the orbit {+-H.R} for all 230 space groups (both monoclinic
// settings and the rhombohedral groups in both axes), the operators taken
// from the library's table (itself checked against independent libraries
// in the library tests); the small cases the engine relies on; the listing
// of the operators.
#include "scaling/index_symmetry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "lib/symmetry.hpp"
#include "engine_setup.hpp"

namespace zirp {
namespace {

// One space group in one setting, its operators flattened to twelve integers each: three rows of
// three rotation elements followed by that row's translation in twelfths of a cell. The operator
// count is derived from the length of ml, so ml must hold whole blocks of twelve.
struct Group {
  int32_t number = 0;
  std::vector<int32_t> ml;
  SymmetryOperators ops() const { return {static_cast<int32_t>(ml.size() / 12), ml}; }
};

// The operators of `sg` in the setting that `cell` selects.
Group group_of(int32_t sg, const Cell& cell) {
  Group g;
  g.number = sg;
  // The buffer must hold the largest possible group before xsymy fills it; afterwards it is cut to
  // the operators found. With none found ml ends up empty, which all_groups takes as "this cell
  // does not fit the group".
  g.ml.assign(12 * kMaxSymmetryOperators, 0);
  const SpaceGroupSymmetry s = xsymy(1, cell, sg, g.ml);
  g.ml.resize(12 * static_cast<size_t>(s.nop));
  return g;
}

// Trigonal and hexagonal groups are tried in both axis systems, and the groups that reject the
// rhombohedral cell drop out as empty. That leaves 230 groups, 13 second monoclinic settings and 7
// second rhombohedral ones, the 250 the test insists on.
std::vector<Group> all_groups() {
  std::vector<Group> out;
  for (int32_t sg = 1; sg <= 230; ++sg) {
    std::vector<Cell> cells;
    if (sg <= 2) cells = {{10, 11, 12, 80, 85, 95}};
    else if (sg <= 15) cells = {{10, 11, 12, 90, 100, 90}, {10, 11, 12, 90, 90, 100}};
    else if (sg <= 74) cells = {{10, 11, 12, 90, 90, 90}};
    else if (sg <= 142) cells = {{10, 10, 12, 90, 90, 90}};
    else if (sg <= 194) cells = {{10, 10, 12, 90, 90, 120}, {10, 10, 10, 80, 80, 80}};
    else cells = {{10, 10, 10, 90, 90, 90}};
    for (const Cell& c : cells) {
      Group g = group_of(sg, c);
      if (!g.ml.empty()) out.push_back(std::move(g));
    }
  }
  return out;
}

// Indices multiply the rotation from the left as a row vector, so each result component runs down
// a column of the matrix (elements 0, 4, 8). Swapping rows and columns would give the
// transformation of positions instead.
Hkl times(const int32_t* o, const Hkl& h) {
  return {h[0] * o[0] + h[1] * o[4] + h[2] * o[8], h[0] * o[1] + h[1] * o[5] + h[2] * o[9],
          h[0] * o[2] + h[1] * o[6] + h[2] * o[10]};
}

// What brute force over the orbit says about H.
struct Orbit {
  Hkl rep{};
  bool absent = false;
  bool centric = false;
  bool rep_direct = false;     // rep is some H.R (not only some -H.R)
  int32_t best_op = 0;         // largest signed operator number producing rep
  int32_t fixing = 0;          // operators with H.R = H
};

Orbit orbit_of(const Group& g, const Hkl& h) {
  Orbit o;
  const Hkl minus{-h[0], -h[1], -h[2]};
  std::vector<std::pair<Hkl, int32_t>> images;  // (triple, signed operator)
  const int32_t nop = static_cast<int32_t>(g.ml.size() / 12);
  for (int32_t m = 1; m <= nop; ++m) {
    const int32_t* op = g.ml.data() + 12 * (m - 1);
    const Hkl t = times(op, h);
    // The phase shift H.t in twelfths of a turn. For the translation (0, 0, 6), l = 3 gives 18,
    // which leaves 6 and makes the reflection absent, while l = 4 gives 24, a whole number of
    // turns.
    const int32_t phase = h[0] * op[3] + h[1] * op[7] + h[2] * op[11];
    if (t == h) {
      ++o.fixing;
      if (((phase % 12) + 12) % 12 != 0) o.absent = true;
    }
    // For (0, 0, 0) both this test and the one above hold, so it counts as centric and is fixed by
    // every operator.
    if (t == minus) o.centric = true;
    images.push_back({t, m});
    images.push_back({{-t[0], -t[1], -t[2]}, -m});
  }
  // Starting from H itself keeps rep defined even for an empty operator list.
  o.rep = h;
  for (const auto& [t, m] : images) o.rep = std::max(o.rep, t);
  // The start value -nop - 1 lies below every signed operator number, so the first match replaces
  // it. If H is its own representative the start is 1, which a higher numbered operator fixing H
  // can still raise.
  o.best_op = o.rep == h ? 1 : -nop - 1;
  for (const auto& [t, m] : images) {
    if (t != o.rep) continue;
    if (m > 0) o.rep_direct = true;
    o.best_op = std::max(o.best_op, m);
  }
  if (o.rep == h) o.rep_direct = true;
  return o;
}

TEST(IndexSymmetry, RoutinesAgreeWithBruteForceForAllSpaceGroups) {
  const std::vector<Group> groups = all_groups();
  ASSERT_EQ(groups.size(), 230u + 13u + 7u);
  std::vector<Hkl> hs;
  for (int32_t h = -3; h <= 3; ++h)
    for (int32_t k = -3; k <= 3; ++k)
      for (int32_t l = -3; l <= 3; ++l) hs.push_back({h, k, l});
  hs.push_back({7, -2, 13});
  hs.push_back({0, 0, 9});
  hs.push_back({-12, 5, 0});
  for (const Group& g : groups) {
    SCOPED_TRACE(g.number);
    const SymmetryOperators ops = g.ops();
    const std::vector<int32_t> inverse = mlinv(ops);
    for (int32_t i = 1; i <= ops.nop; ++i) {
      // op_i after op_inv(i) is the identity, translations modulo a cell.
      const int32_t* a = ops.op(i);
      // The entries of the inverse list are operator numbers counted from 1, while the list itself
      // is indexed from 0.
      const int32_t* b = ops.op(inverse[static_cast<size_t>(i - 1)]);
      for (int r = 0; r < 3; ++r) {
        // The combined translation is t_a + R_a.t_b; its row r is summed alongside the rotation
        // product.
        int32_t shift = a[4 * r + 3];
        for (int c = 0; c < 3; ++c) {
          int32_t e = 0;
          for (int k = 0; k < 3; ++k) e += a[4 * r + k] * b[4 * k + c];
          ASSERT_EQ(e, r == c ? 1 : 0);
          shift += a[4 * r + c] * b[4 * c + 3];
        }
        ASSERT_EQ(shift % 12, 0);
      }
    }
    for (const Hkl& h : hs) {
      const Orbit o = orbit_of(g, h);
      const Hklw u = usym(ops, h);
      ASSERT_EQ((Hkl{u[0], u[1], u[2]}), o.rep) << h[0] << " " << h[1] << " " << h[2];
      ASSERT_EQ(u[3], o.absent ? 0 : (o.rep_direct ? 1 : -1));
      // If some operator maps H onto -H, each -H.R is also an H.R', so a centric reflection can
      // never need the sign -1.
      if (o.centric && !o.absent) {
        ASSERT_EQ(u[3], 1);
      }
      const Hklw ia = iasym(ops, h);
      ASSERT_EQ((Hkl{ia[0], ia[1], ia[2]}), o.rep);
      ASSERT_EQ(ia[3], o.best_op);
      // The signed number must be enough to undo the mapping, for absent reflections as well.
      ASSERT_EQ(resthkl(ops, inverse, ia), h);
      ASSERT_EQ(sysabs(ops, h), o.absent ? -1 : o.fixing);
      const int32_t type = hkltyp(ops, h);
      if (o.absent) {
        ASSERT_EQ(type, -1);
      } else if (!o.centric) {
        ASSERT_EQ(type, 0);
      } else {
        ASSERT_TRUE(type >= 15 && type <= 180 && type % 15 == 0) << type;
      }
    }
  }
}

TEST(IndexSymmetry, IdentityAndTwoFoldScrewCases) {
  const std::vector<int32_t> p1{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  const SymmetryOperators id{1, p1};
  EXPECT_EQ(usym(id, {1, 2, 3}), (Hklw{1, 2, 3, 1}));
  EXPECT_EQ(usym(id, {-1, -2, -3}), (Hklw{1, 2, 3, -1}));
  EXPECT_EQ(iasym(id, {-1, -2, -3}), (Hklw{1, 2, 3, -1}));
  EXPECT_EQ(resthkl(id, mlinv(id), {1, 2, 3, -1}), (Hkl{-1, -2, -3}));
  // Without operators the triple stays as it is; even the Friedel mate is not applied, unlike the
  // identity case above.
  EXPECT_EQ(usym({0, {}}, {-1, -2, -3}), (Hklw{-1, -2, -3, 1}));

  // Identity and (-x, -y, z + 1/2).
  const std::vector<int32_t> p21{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0,
                                 -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 6};
  const SymmetryOperators screw{2, p21};
  EXPECT_EQ(usym(screw, {0, 0, 3})[3], 0);
  EXPECT_EQ(sysabs(screw, {0, 0, 3}), -1);
  EXPECT_EQ(hkltyp(screw, {0, 0, 3}), -1);
  // Here 4 x 6 = 24 twelfths is a whole number of turns, so the reflection is present and both
  // operators fix it, giving the count 2.
  EXPECT_EQ(sysabs(screw, {0, 0, 4}), 2);
}

TEST(IndexSymmetry, CentricPhaseRestrictions) {
  // One operator mapping (1, 0, 0) onto its negative, with phase numbers
  // p: 0 -> 180, 6 -> 90, -6 -> 90, 3 -> 45, -3 -> 135.
  const std::pair<int32_t, int32_t> cases[] = {{0, 180}, {6, 90}, {-6, 90}, {3, 45}, {-3, 135}};
  for (const auto& [p, type] : cases) {
    // With H = (1, 0, 0) the phase number is p itself. Each twelfth counts 15 degrees modulo 180,
    // with 0 reported as 180: p = -3 gives -45, hence 135.
    const std::vector<int32_t> ml{-1, 0, 0, p, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(hkltyp({1, ml}, {1, 0, 0}), type) << p;
  }
}

TEST(IndexSymmetry, ListWithoutInversesStops) {
  // A cyclic permutation of the axes has its own square as inverse, which this list of one lacks.
  // The call runs in a child process because the failure ends the program.
  const std::vector<int32_t> not_a_group{0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0};
  const test::Outcome o = test::run_in_child([&] { mlinv({1, not_a_group}); });
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.lines, std::vector<std::string>{" !!! ERROR !!! ASSERT VIOLATION IN \"MLINV\""});
  const std::vector<int32_t> id{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  // Operator number 2 is out of range for a list of one.
  const test::Outcome r =
      test::run_in_child([&] { resthkl({1, id}, std::vector<int32_t>{1}, {1, 2, 3, 2}); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.lines, std::vector<std::string>{" !!! ERROR !!! ASSERT VIOLATION IN \"RESTHKL\""});
}

TEST(IndexSymmetry, EquivalentPositionsTable) {
  const Group p21 = group_of(4, {10, 11, 12, 90, 100, 90});
  const std::vector<std::string> lines = sympri(4, p21.ops());
  // Eight heading lines and one line for each of the two operators.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], " *****  2 EQUIVALENT POSITIONS IN SPACE GROUP #  4 *****");
  EXPECT_EQ(lines[7], "    #    1  2  3  4    5  6  7  8    9 10 11 12 ");
  EXPECT_EQ(lines[8], "    1    1  0  0  0    0  1  0  0    0  0  1  0");
  // Column 8 is the translation of the second row, so the 6 there reads y + 1/2.
  EXPECT_EQ(lines[9], "    2   -1  0  0  0    0  1  0  6    0  0 -1  0");
  // No space group: the heading alone.
  EXPECT_EQ(sympri(0, p21.ops()).size(), 8u);
  EXPECT_EQ(sympri(231, p21.ops()).size(), 8u);
}

}  // namespace
}  // namespace zirp
