// Space-group symmetry: every entry of the operator table, reached through
// xsymy with a cell of the matching setting, is compared with the operator
// lists of two independent libraries (gemmi and spglib, through
// space_group_reference.py run by /usr/bin/python3); the table's structure
// (identity first, centring copies in order, closure), its counts, the
// crystal-system rule, the 1 % cell check in single precision and the
// centring absences.
#include "lib/symmetry.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lib/space_group_table.hpp"

namespace zirp {
namespace {

using Op = std::array<int32_t, 12>;
using OpSet = std::set<Op>;

// Standard output of `argv` (started without a shell).
std::string run_program(const std::vector<std::string>& argv) {
  // An empty string reports failure to the caller: no pipe, a child ended by a signal, or a
  // non-zero exit status. Output that was already read is dropped in those cases too.
  int fd[2];
  if (pipe(fd) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fd[1], 1);
    close(fd[0]);
    close(fd[1]);
    std::vector<char*> args;
    // execv wants an array of plain char pointers ended by a null. They point into the strings of
    // argv, which stay alive in the child until the new program replaces it.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers inherited
    // from the test process, and the non-zero status makes the parent return an empty string.
    _exit(127);
  }
  // The parent has to give up its own write end before reading; otherwise read would never see the
  // end of the stream and the loop would hang.
  close(fd[1]);
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fd[0]);
  int status = 0;
  // Waiting comes after the pipe is drained. A child with more output than the pipe holds would
  // block in write, and a parent already waiting for it would never return.
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return out;
}

// Both maps are keyed by table entry, 1 to 250. The operators are kept as sets, so the order in
// which a library lists them has no effect on the comparison.
struct Reference {
  std::map<int, OpSet> gemmi, spglib;
};

// The static local runs the script once, on the first call, and later tests in the same process
// reuse the parsed result.
const Reference& reference() {
  static const Reference ref = [] {
    Reference r;
    const std::string text = run_program(
        {"/usr/bin/python3", std::string(ZIRP_SOURCE_DIR) + "/tests/lib/space_group_reference.py"});
    std::istringstream in(text);
    std::string lib;
    int entry, count;
    // The text is a stream of blocks: library name, entry number, operator count, then twelve
    // integers per operator. A name other than gemmi is filed under spglib. Empty text gives two
    // empty maps, which the size checks of the first table test turn into a clear failure.
    while (in >> lib >> entry >> count) {
      OpSet s;
      for (int k = 0; k < count; ++k) {
        Op op;
        for (int32_t& x : op) in >> x;
        s.insert(op);
      }
      (lib == "gemmi" ? r.gemmi : r.spglib)[entry] = s;
    }
    return r;
  }();
  return ref;
}

// The order matters: table entries 244 to 250 are these groups in hexagonal axes, so
// group_and_cell indexes the array with entry - 244.
constexpr int kRhombohedral[7] = {146, 148, 155, 160, 161, 166, 167};

bool is_rhombohedral(int isg) {
  return std::find(std::begin(kRhombohedral), std::end(kRhombohedral), isg) !=
         std::end(kRhombohedral);
}

// The space-group number and a cell that select table entry `entry`.
std::pair<int32_t, Cell> group_and_cell(int entry) {
  // Each cell meets the constraints of its crystal system exactly, so the 1 % check cannot reject
  // it. The two monoclinic cells differ only in which angle is 100, and that alone selects the
  // unique axis.
  const Cell tri = {50, 60, 70, 80, 85, 95}, mono_c = {50, 60, 70, 90, 90, 100},
             mono_b = {50, 60, 70, 90, 100, 90}, orth = {50, 60, 70, 90, 90, 90},
             tetr = {50, 50, 70, 90, 90, 90}, hex = {50, 50, 70, 90, 90, 120},
             rhomb = {50, 50, 50, 80, 80, 80}, cubic = {50, 50, 50, 90, 90, 90};
  // The entries beyond 230 are second settings and must be handled before the ranges below. Entry
  // 244 gives group 146 and entry 250 gives group 167, both with the hexagonal cell.
  if (entry > 243) return {kRhombohedral[entry - 244], hex};
  // Entries 231 to 243 are groups 3 to 15 with unique axis b: 231 - 228 = 3 and 243 - 228 = 15.
  if (entry > 230) return {entry - 228, mono_b};
  if (entry <= 2) return {entry, tri};
  if (entry <= 15) return {entry, mono_c};
  if (entry <= 74) return {entry, orth};
  if (entry <= 142) return {entry, tetr};
  // This has to precede the test against 194, because the seven groups lie between 146 and 167 and
  // would otherwise be given the hexagonal cell.
  if (is_rhombohedral(entry)) return {entry, rhomb};
  if (entry <= 194) return {entry, hex};
  return {entry, cubic};
}

// Centring vectors of each ABSTYP, in the table's order (twelfths).
const std::vector<std::array<int, 3>> kCentring[7] = {
    {},
    {{6, 6, 0}},
    {{6, 0, 6}},
    {{0, 6, 6}},
    {{6, 6, 6}},
    {{4, 8, 8}, {8, 4, 4}},
    {{0, 6, 6}, {6, 0, 6}, {6, 6, 0}},
};

// An operator is a 3 x 4 matrix stored by rows: the rotation at 4 * i + j, the translation at 4 *
// i + 3. For example, (-x, -y, z + 1/2) applied twice gives the identity, as its z translation is
// 6 + 6 = 12, which reduces to 0.
Op compose(const Op& a, const Op& b) {  // a after b, translations mod 12
  Op c{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      int s = 0;
      for (int k = 0; k < 3; ++k) s += a[4 * i + k] * b[4 * k + j];
      c[4 * i + j] = s;
    }
    // The translation of the product is that of a plus the rotation of a applied to the
    // translation of b.
    int t = a[4 * i + 3];
    for (int k = 0; k < 3; ++k) t += a[4 * i + k] * b[4 * k + 3];
    // The remainder in C++ keeps the sign of its left side, so -6 % 12 is -6; adding 12 and
    // reducing again gives 6. Without this, equal operators could look different to the set
    // lookup.
    c[4 * i + 3] = ((t % 12) + 12) % 12;
  }
  return c;
}

// Mode 1 writes the full operators into rec, and sym returns the type codes and the count. A
// rejected cell has nop 0 and so gives an empty list. An Op holds twelve numbers, so kMlLength
// must not exceed that.
std::vector<Op> operators(int32_t isg, const Cell& cell, SpaceGroupSymmetry& sym) {
  std::vector<int32_t> rec(kMlLength * kMaxSymmetryOperators, -99);
  sym = xsymy(1, cell, isg, rec);
  std::vector<Op> ops(static_cast<size_t>(sym.nop));
  for (int k = 0; k < sym.nop; ++k) std::copy_n(&rec[kMlLength * k], kMlLength, ops[k].begin());
  return ops;
}

TEST(SpaceGroupTable, EveryEntryMatchesGemmiAndSpglib) {
  const Reference& ref = reference();
  // The 250 entries are 230 groups, 13 monoclinic ones with unique axis b and 7 in hexagonal axes.
  // Stopping here keeps the at() calls below from throwing on a missing entry.
  ASSERT_EQ(ref.gemmi.size(), 250u) << "reference script failed (python3-gemmi, python3-spglib)";
  ASSERT_EQ(ref.spglib.size(), 250u);
  for (int entry = 1; entry <= 250; ++entry) {
    const auto [isg, cell] = group_and_cell(entry);
    SpaceGroupSymmetry sym;
    const std::vector<Op> ops = operators(isg, cell, sym);
    ASSERT_GT(sym.ics, 0) << entry;
    const OpSet mine(ops.begin(), ops.end());
    // A set swallows repeats, so the size is compared with the list first; the set comparisons
    // below could not reveal an operator listed twice.
    EXPECT_EQ(mine.size(), ops.size()) << "duplicate operator in entry " << entry;
    EXPECT_EQ(mine, ref.gemmi.at(entry)) << "entry " << entry << " (group " << isg << ")";
    EXPECT_EQ(mine, ref.spglib.at(entry)) << "entry " << entry << " (group " << isg << ")";
  }
}

TEST(SpaceGroupTable, IdentityFirstCentringCopiesInOrderAndClosure) {
  const Reference& ref = reference();
  for (int entry = 1; entry <= 250; ++entry) {
    const auto [isg, cell] = group_and_cell(entry);
    SpaceGroupSymmetry sym;
    const std::vector<Op> ops = operators(isg, cell, sym);
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops[0], (Op{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0})) << entry;

    // The pure translations of the reference group give its centring.
    std::set<std::array<int, 3>> pure;
    // Elements 0, 5 and 10 are the diagonal of the rotation. With ones there and zeros elsewhere
    // the operator is a pure translation, and the identity contributes (0, 0, 0).
    for (const Op& op : ref.gemmi.at(entry)) {
      if (op[0] == 1 && op[5] == 1 && op[10] == 1 && op[1] == 0 && op[2] == 0 && op[4] == 0 &&
          op[6] == 0 && op[8] == 0 && op[9] == 0) {
        pure.insert({op[3], op[7], op[11]});
      }
    }
    ASSERT_GE(sym.abstyp, 0);
    ASSERT_LE(sym.abstyp, 6);
    const auto& cen = kCentring[sym.abstyp];
    std::set<std::array<int, 3>> want(cen.begin(), cen.end());
    want.insert({0, 0, 0});
    EXPECT_EQ(pure, want) << "centring of entry " << entry;

    // nrep is the number of operators before centring. Group 225 has 192 operators and three
    // centring vectors, so nrep is 192 / 4 = 48.
    const size_t nrep = ops.size() / (cen.size() + 1);
    ASSERT_EQ(nrep * (cen.size() + 1), ops.size()) << entry;
    for (size_t m = 0; m < cen.size(); ++m) {
      for (size_t k = 0; k < nrep; ++k) {
        // Block m + 1 must repeat the first block in the same order, shifted by vector m. A
        // translation of 6 shifted by 6 becomes 12 % 12 = 0.
        Op shifted = ops[k];
        for (int i = 0; i < 3; ++i) shifted[4 * i + 3] = (shifted[4 * i + 3] + cen[m][i]) % 12;
        EXPECT_EQ(ops[nrep * (m + 1) + k], shifted) << "entry " << entry << " copy " << m + 1;
      }
    }
    const OpSet all(ops.begin(), ops.end());
    for (const Op& a : ops) {
      for (const Op& b : ops) {
        // The assertion ends the test at the first product outside the group, since the largest
        // groups have 192 * 192 = 36864 products and would flood the output.
        ASSERT_TRUE(all.count(compose(a, b))) << "entry " << entry << " not closed";
      }
    }
  }
}

TEST(SpaceGroupTable, Counts) {
  int total = 0;
  // owner counts how many entries claim each operator row. All ones at the end means that the
  // ranges given by DBBEG and DBNEQ neither overlap nor leave a gap.
  std::vector<int> owner(kSpaceGroupOperators, 0);
  for (int e = 0; e < kSpaceGroupEntries; ++e) {
    total += DBNEQ[e];
    for (int k = DBBEG[e]; k < DBBEG[e] + DBNEQ[e]; ++k) {
      ASSERT_LT(k, kSpaceGroupOperators);
      ++owner[k];
    }
  }
  EXPECT_EQ(total, 4528);
  EXPECT_TRUE(std::all_of(owner.begin(), owner.end(), [](int n) { return n == 1; }));

  std::set<std::array<int16_t, 9>> rotations;
  for (int r = 0; r < kSpaceGroupRotations; ++r) {
    std::array<int16_t, 9> u;
    std::copy_n(&DBU[9 * r], 9, u.begin());
    rotations.insert(u);
    // Determinant by expansion along the first row. An operator that maps a lattice onto itself
    // has determinant 1 or -1.
    const int det = u[0] * (u[4] * u[8] - u[5] * u[7]) - u[1] * (u[3] * u[8] - u[5] * u[6]) +
                    u[2] * (u[3] * u[7] - u[4] * u[6]);
    EXPECT_EQ(std::abs(det), 1);
  }
  EXPECT_EQ(rotations.size(), 64u);
  // Every translation that occurs, reduced to 0..11 twelfths: the set does
  // not depend on which coset representatives the table lists.
  std::set<std::array<int16_t, 3>> translations;
  for (int t = 0; t < kSpaceGroupTranslations; ++t) {
    translations.insert({DBT[3 * t], DBT[3 * t + 1], DBT[3 * t + 2]});
    for (int i = 0; i < 3; ++i) {
      EXPECT_GE(DBT[3 * t + i], 0);
      EXPECT_LE(DBT[3 * t + i], 11);
    }
  }
  EXPECT_EQ(translations.size(), 32u);
  std::set<int> used_r, used_t;
  for (int k = 0; k < kSpaceGroupOperators; ++k) {
    used_r.insert(DBROT[k]);
    used_t.insert(DBTRA[k]);
  }
  // DBROT and DBTRA count from 1, unlike DBBEG, which counts from 0. Smallest value 1, largest 64
  // and 64 distinct values together prove that each rotation is used and no index falls outside
  // the table.
  EXPECT_EQ(*used_r.begin(), 1);
  EXPECT_EQ(*used_r.rbegin(), 64);
  EXPECT_EQ(used_r.size(), 64u);
  EXPECT_EQ(*used_t.begin(), 1);
  EXPECT_EQ(used_t.size(), 32u);
  EXPECT_EQ(*used_t.rbegin(), 32);
}

TEST(SpaceGroupTable, ProperRotationsInOrderOfFirstAppearance) {
  for (int entry = 1; entry <= 250; ++entry) {
    const auto [isg, cell] = group_and_cell(entry);
    SpaceGroupSymmetry sym;
    const std::vector<Op> ops = operators(isg, cell, sym);
    std::vector<std::array<int32_t, 9>> want;
    for (const Op& op : ops) {
      // Indices 3, 7 and 11 hold the translation and are skipped, which leaves the nine rotation
      // elements by rows.
      const std::array<int32_t, 9> r = {op[0], op[1], op[2], op[4], op[5],
                                        op[6], op[8], op[9], op[10]};
      const int det = r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
                      r[2] * (r[3] * r[7] - r[4] * r[6]);
      // The linear search keeps the order of first appearance, which a set would lose by sorting.
      // Centring copies repeat rotations already found and add nothing.
      if (det > 0 && std::find(want.begin(), want.end(), r) == want.end()) want.push_back(r);
    }
    // The array has room for one rotation more than the maximum, so the element after the last
    // expected rotation can be checked for its -99 even in the largest groups.
    std::vector<int32_t> rec(kRotationLength * (kMaxProperRotations + 1), -99);
    const SpaceGroupSymmetry s2 = xsymy(2, cell, isg, rec);
    ASSERT_EQ(s2.nop, static_cast<int32_t>(want.size())) << entry;
    EXPECT_EQ(s2.ics, sym.ics);
    EXPECT_EQ(s2.abstyp, sym.abstyp);
    for (size_t k = 0; k < want.size(); ++k) {
      EXPECT_TRUE(std::equal(want[k].begin(), want[k].end(), &rec[kRotationLength * k])) << entry;
    }
    EXPECT_EQ(rec[kRotationLength * want.size()], -99);
  }
  std::vector<int32_t> rec(kMlLength * kMaxSymmetryOperators);
  // Group 2 has the identity and the inversion, and only the identity is proper. In group 225 the
  // 192 operators share 48 rotations, half of them proper, hence 24.
  EXPECT_EQ(xsymy(2, {50, 60, 70, 80, 85, 95}, 2, rec).nop, 1);
  EXPECT_EQ(xsymy(1, {50, 50, 50, 90, 90, 90}, 225, rec).nop, 192);
  EXPECT_EQ(xsymy(2, {50, 50, 50, 90, 90, 90}, 225, rec).nop, 24);
}

TEST(Symmetry, SettingsChosenByTheCell) {
  SpaceGroupSymmetry s;
  // P2: unique axis b or c by the larger departure from 90 (a tie is b).
  auto ops = operators(3, {50, 60, 70, 90, 95, 90}, s);
  EXPECT_EQ(s.ics, 3);
  EXPECT_EQ(ops[1], (Op{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0}));
  ops = operators(3, {50, 60, 70, 90, 90, 95}, s);
  EXPECT_EQ(s.ics, 2);
  EXPECT_EQ(ops[1], (Op{-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0}));
  operators(3, {50, 60, 70, 90, 90, 90}, s);
  EXPECT_EQ(s.ics, 3);

  // C2: B-centred in the unique-axis-c setting.
  ops = operators(5, {50, 60, 70, 90, 90, 95}, s);
  EXPECT_EQ(s.ics, 2);
  EXPECT_EQ(s.abstyp, 2);
  // Two operators times two lattice points make four. The last two are the centring copies, so
  // their translations show the vector (6, 0, 6).
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[2][3], 6);
  EXPECT_EQ(ops[2][7], 0);
  EXPECT_EQ(ops[2][11], 6);
  EXPECT_EQ(ops[3][3], 6);
  EXPECT_EQ(ops[3][11], 6);
  operators(5, {50, 60, 70, 90, 95, 90}, s);
  EXPECT_EQ(s.ics, 3);
  EXPECT_EQ(s.abstyp, 1);

  // R3 in rhombohedral and in hexagonal axes.
  ops = operators(146, {50, 50, 50, 80, 80, 80}, s);
  EXPECT_EQ(s.ics, 6);
  EXPECT_EQ(s.abstyp, 0);
  // Compared as a set, so the order of the two threefold rotations is left open.
  const OpSet rh(ops.begin(), ops.end());
  EXPECT_EQ(rh, (OpSet{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0},
                       {0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0},
                       {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0}}));
  ops = operators(146, {50, 50, 120, 90, 90, 120}, s);
  EXPECT_EQ(s.ics, 7);
  EXPECT_EQ(s.abstyp, 5);
  ASSERT_EQ(ops.size(), 9u);
  const OpSet first(ops.begin(), ops.begin() + 3);
  EXPECT_EQ(first, (OpSet{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0},
                          {0, -1, 0, 0, 1, -1, 0, 0, 0, 0, 1, 0},
                          {-1, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0}}));
  // The three rotations have no translation of their own, so operators 3 to 5 show the first
  // centring vector (4, 8, 8) unchanged and operators 6 to 8 the second, (8, 4, 4).
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(ops[3 + k][3], 4);
    EXPECT_EQ(ops[3 + k][7], 8);
    EXPECT_EQ(ops[3 + k][11], 8);
    EXPECT_EQ(ops[6 + k][3], 8);
    EXPECT_EQ(ops[6 + k][7], 4);
    EXPECT_EQ(ops[6 + k][11], 4);
  }
}

TEST(Symmetry, CrystalSystemRule) {
  struct Case {
    int32_t isg;
    Cell cell;
    int32_t ics;
  };
  // Group 143 gives 7 even with a rhombohedral cell, as it is not one of the seven groups with two
  // sets of axes. The two 80-degree cells of group 155 bracket the limit: a third angle of 81.9
  // still gives 6, while 82 gives 7. Number 231 is a table entry but not a space group, so it
  // gives 0.
  const Case cases[] = {
      {1, {50, 60, 70, 80, 85, 95}, 1},    {2, {50, 60, 70, 80, 85, 95}, 1},
      {15, {50, 60, 70, 90, 91, 92}, 2},   {15, {50, 60, 70, 90, 92, 91}, 3},
      {16, {50, 60, 70, 90, 90, 90}, 4},   {74, {50, 60, 70, 90, 90, 90}, 4},
      {75, {50, 50, 70, 90, 90, 90}, 5},   {142, {50, 50, 70, 90, 90, 90}, 5},
      {143, {50, 50, 50, 80, 80, 80}, 7},  {155, {50, 50, 50, 80, 80, 81.9f}, 6},
      {155, {50, 50, 50, 80, 80, 82}, 7},  {167, {50, 50, 70, 90, 90, 120}, 7},
      {168, {50, 50, 70, 90, 90, 120}, 7}, {194, {50, 50, 70, 90, 90, 120}, 7},
      {195, {50, 50, 50, 90, 90, 90}, 8},  {230, {50, 50, 50, 90, 90, 90}, 8},
      {0, {50, 50, 50, 90, 90, 90}, 0},    {231, {50, 60, 70, 90, 100, 90}, 0},
      {-5, {50, 50, 50, 90, 90, 90}, 0},   {251, {50, 50, 50, 90, 90, 90}, 0},
  };
  for (const Case& k : cases) EXPECT_EQ(crysys(k.isg, k.cell), k.ics) << k.isg;
}

TEST(Symmetry, OnePercentCellCheckInSinglePrecision) {
  struct Case {
    float a, b;
    bool accepted;
  };
  // Each edge is compared with the mean of the two as (mean - a) > 0.01f * a
  // in single precision. 50/51: exactly 1 %, accepted. 10/10.2 is rejected
  // and 15/15.3 accepted only in single precision (double precision gives
  // the opposite answers).
  const Case cases[] = {
      {50, 52, false}, {50, 51, true}, {51, 50, true}, {10, 10.2f, false}, {15, 15.3f, true}};
  // For 50/52 the mean is 51, and 51 - 50 = 1 exceeds 0.5. For 50/51 the difference is 0.5, and
  // 0.01f * 50 rounds to exactly 0.5 in single precision, so the strict comparison accepts it.
  for (const Case& k : cases) {
    std::vector<int32_t> rec(kMlLength * kMaxSymmetryOperators, -99);
    const SpaceGroupSymmetry s = xsymy(1, {k.a, k.b, 70, 90, 90, 90}, 75, rec);
    EXPECT_EQ(s.ics, k.accepted ? 5 : 0) << k.a << " " << k.b;
    EXPECT_EQ(s.nop, k.accepted ? 4 : 0);
    // A rejected cell must leave the caller's array untouched as well as give zero counts.
    if (!k.accepted) {
      EXPECT_EQ(s.abstyp, 0);
      EXPECT_TRUE(std::all_of(rec.begin(), rec.end(), [](int32_t x) { return x == -99; }));
    }
  }
  // An angle off by more than 1 % of its value.
  EXPECT_EQ(xsymy(0, {50, 60, 70, 90, 90, 91}, 19, {}).ics, 0);
  // 90.8 departs from 90 by 0.8, inside the 1 % of about 0.9, while 91 departs by 1. Mode 0 writes
  // no operators, so an empty array is enough.
  EXPECT_EQ(xsymy(0, {50, 60, 70, 90, 90, 90.8f}, 19, {}).ics, 4);
}

TEST(Symmetry, OtherModesAndUnknownGroups) {
  std::vector<int32_t> rec(kMlLength * kMaxSymmetryOperators, -99);
  const SpaceGroupSymmetry s = xsymy(0, {50, 50, 50, 90, 90, 90}, 229, rec);
  EXPECT_EQ(s.ics, 8);
  EXPECT_EQ(s.abstyp, 4);
  EXPECT_EQ(s.nop, 96);
  EXPECT_EQ(xsymy(7, {50, 50, 50, 90, 90, 90}, 196, rec).nop, 48);
  // 231 and 250 are valid table entries but not valid group numbers. They must be refused even
  // with a cell that suits a monoclinic b setting.
  for (int32_t isg : {0, 231, 250, -1}) {
    const SpaceGroupSymmetry u = xsymy(1, {50, 60, 70, 90, 100, 90}, isg, rec);
    EXPECT_EQ(u.ics, 0);
    EXPECT_EQ(u.abstyp, 0);
    EXPECT_EQ(u.nop, 0);
  }
  EXPECT_TRUE(std::all_of(rec.begin(), rec.end(), [](int32_t x) { return x == -99; }));
}

TEST(SymmetryDeathTest, TooSmallRecordArrayEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Room for two operators where group 225 needs 192. The statement sends standard output to
  // standard error, because a death test matches its pattern against the latter only.
  std::vector<int32_t> rec(kMlLength * 2);
  EXPECT_EXIT(
      {
        dup2(2, 1);
        xsymy(1, {50, 50, 50, 90, 90, 90}, 225, rec);
      },
      ::testing::ExitedWithCode(1), "RECORD ARRAY TOO SMALL IN \"XSYMY\"");
}

TEST(Symmetry, GenabsAgreesWithTheCentringVectors) {
  for (int32_t abstyp = 0; abstyp <= 6; ++abstyp) {
    for (int h = -7; h <= 7; ++h) {
      for (int k = -7; k <= 7; ++k) {
        for (int l = -7; l <= 7; ++l) {
          bool allowed = true;
          // A reflection survives when h . c is a whole number for each centring vector. For type
          // 1, (1, 0, 0) gives 6 and is absent, (1, 1, 0) gives 12 and is allowed. Type 0 has no
          // vectors, so nothing is absent.
          for (const auto& c : kCentring[abstyp]) {
            allowed = allowed && (h * c[0] + k * c[1] + l * c[2]) % 12 == 0;
          }
          EXPECT_EQ(genabs(abstyp, h, k, l) == 0, allowed)
              << abstyp << ": " << h << " " << k << " " << l;
        }
      }
    }
  }
  // The loop only separates zero from non-zero; these lines fix the values themselves. An absence
  // is -1 for types 1 and 5 but 1 for type 6, and a type outside 0 to 6 has no absences.
  EXPECT_EQ(genabs(5, 1, 0, 0), -1);
  EXPECT_EQ(genabs(5, 1, 1, 0), 0);
  EXPECT_EQ(genabs(6, 1, 1, 0), 1);
  EXPECT_EQ(genabs(1, -1, 0, 3), -1);
  EXPECT_EQ(genabs(7, 1, 0, 0), 0);
  EXPECT_EQ(genabs(-1, 1, 0, 0), 0);
}

}  // namespace
}  // namespace zirp
