// Reflection keys and the key table: the counts of unique and centric
// reflections, the keys and their resolution shells against brute force
// over a box of indices (1/d^2 in double precision, orbits {+-H.R}, the
// centring conditions written out here) for nine space groups; the key
// layout, the word order, the search and the rebuild.
#include "scaling/reflection_keys.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "lib/diffraction_fixture.hpp"
#include "lib/hash_table.hpp"
#include "lib/symmetry.hpp"

namespace zirp {
namespace {

using test::M3;
using test::V3;

// Allowed by the centring? (P, C, B, A, I, R obverse, F)
bool centring_allows(char centring, int32_t h, int32_t k, int32_t l) {
  switch (centring) {
    case 'C': return (h + k) % 2 == 0;
    case 'I': return (h + k + l) % 2 == 0;
    case 'R': return ((-h + k + l) % 3 + 3) % 3 == 0;
    case 'F': return (h + k) % 2 == 0 && (h + l) % 2 == 0 && (k + l) % 2 == 0;
    default: return true;
  }
}

struct Case {
  int32_t sg;
  char centring;
  std::array<double, 6> cell;
};

struct Brute {
  int32_t unique = 0, centric = 0, keys = 0;
  std::array<std::array<int32_t, kResolutionShells>, 3> ipop{};
};

M3 reciprocal_of(const std::array<double, 6>& cell) {
  const M3 a = test::standard_basis(cell);
  const V3 a1 = test::col(a, 0), a2 = test::col(a, 1), a3 = test::col(a, 2);
  const double v = test::dotp(a1, test::crossp(a2, a3));
  return test::from_cols(test::mul(1 / v, test::crossp(a2, a3)), test::mul(1 / v, test::crossp(a3, a1)),
                         test::mul(1 / v, test::crossp(a1, a2)));
}

double s2_double(const M3& rb, const Hkl& h) {
  const V3 r = test::times(rb, {double(h[0]), double(h[1]), double(h[2])});
  return test::dotp(r, r);
}

// Counts by brute force; `margin_ok` is false when some 1/d^2 lies so close
// to a limit or a shell edge that single precision could place it otherwise.
Brute brute_force(const Case& c, const std::vector<int32_t>& ml, const M3& rb, double s2min,
                  double s2max, bool& margin_ok) {
  Brute b;
  margin_ok = true;
  const double width = (s2max - s2min) / kResolutionShells;
  std::map<Hkl, std::pair<bool, bool>> orbits;  // rep -> (absent, centric)
  std::map<Hkl, int> shell_of;
  const int32_t n = static_cast<int32_t>(std::ceil(std::sqrt(s2max) * 2.0 *
                                                   std::max({c.cell[0], c.cell[1], c.cell[2]}))) + 2;
  for (int32_t h = -n; h <= n; ++h)
    for (int32_t k = -n; k <= n; ++k)
      for (int32_t l = -n; l <= n; ++l) {
        const Hkl hkl{h, k, l};
        const double s2 = s2_double(rb, hkl);
        for (double edge : {s2min, s2max})
          if (std::fabs(s2 - edge) < 1e-5 * edge) margin_ok = false;
        if (s2 < s2min || s2 > s2max || !centring_allows(c.centring, h, k, l)) continue;
        const double j = (s2 - s2min) / width;
        if (std::fabs(j - std::round(j)) < 1e-4 && j > 0.5) margin_ok = false;
        Hkl rep = hkl;
        bool absent = false, centric = false;
        for (size_t m = 0; m < ml.size(); m += 12) {
          const int32_t* o = ml.data() + m;
          const Hkl t{h * o[0] + k * o[4] + l * o[8], h * o[1] + k * o[5] + l * o[9],
                      h * o[2] + k * o[6] + l * o[10]};
          if (t == hkl && (h * o[3] + k * o[7] + l * o[11]) % 12 != 0) absent = true;
          if (t == Hkl{-h, -k, -l}) centric = true;
          rep = std::max({rep, t, Hkl{-t[0], -t[1], -t[2]}});
        }
        orbits[rep] = {absent, centric};
        shell_of[rep] = std::max(1, static_cast<int>(std::ceil(j)));
      }
  for (const auto& [rep, flags] : orbits) {
    const auto [absent, centric] = flags;
    const size_t s = static_cast<size_t>(shell_of[rep] - 1);
    ++b.unique;
    if (centric) ++b.centric;
    if (absent) {
      ++b.keys;
      ++b.ipop[1][s];
    } else if (centric) {
      ++b.keys;
      ++b.ipop[2][s];
    } else {
      b.keys += 2;
      ++b.ipop[0][s];
      ++b.ipop[2][s];
    }
  }
  return b;
}

Mat3 to_float(const M3& m) {
  Mat3 f{};
  for (size_t i = 0; i < 9; ++i) f[i] = static_cast<float>(m[i]);
  return f;
}

TEST(ReflectionKeys, CountsKeysAndShellsEqualBruteForce) {
  const Case cases[] = {
      {1, 'P', {21.0, 23.5, 26.0, 81.0, 86.0, 97.0}},
      {2, 'P', {21.0, 23.5, 26.0, 81.0, 86.0, 97.0}},
      {76, 'P', {24.0, 24.0, 41.0, 90.0, 90.0, 90.0}},
      {143, 'P', {27.0, 27.0, 19.0, 90.0, 90.0, 120.0}},
      {5, 'C', {41.0, 22.0, 19.0, 90.0, 104.0, 90.0}},
      {79, 'I', {31.0, 31.0, 23.0, 90.0, 90.0, 90.0}},
      {146, 'R', {33.0, 33.0, 41.0, 90.0, 90.0, 120.0}},
      {196, 'F', {45.0, 45.0, 45.0, 90.0, 90.0, 90.0}},
      {173, 'P', {26.0, 26.0, 31.0, 90.0, 90.0, 120.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sg);
    const Cell cell{float(c.cell[0]), float(c.cell[1]), float(c.cell[2]),
                    float(c.cell[3]), float(c.cell[4]), float(c.cell[5])};
    std::vector<int32_t> ml(12 * kMaxSymmetryOperators);
    const SpaceGroupSymmetry sym = xsymy(1, cell, c.sg, ml);
    ASSERT_GT(sym.nop, 0);
    ml.resize(12 * static_cast<size_t>(sym.nop));
    const SymmetryOperators ops{sym.nop, ml};
    const M3 rb = reciprocal_of(c.cell);
    const Mat3 rbf = to_float(rb);

    // Limits with no 1/d^2 near them or near a shell edge.
    double s2min = 1.0 / (14.0 * 14.0), s2max = 1.0 / (3.1 * 3.1);
    Brute b;
    bool ok = false;
    for (int attempt = 0; attempt < 20 && !ok; ++attempt) {
      b = brute_force(c, ml, rb, s2min, s2max, ok);
      if (!ok) {
        s2min *= 1.00037;
        s2max *= 0.99971;
      }
    }
    ASSERT_TRUE(ok);

    const UniqueReflections u = nuhkl(float(s2min), float(s2max), sym.abstyp, ops, rbf);
    EXPECT_EQ(u.NUNIQUE, b.unique);
    EXPECT_EQ(u.NCENTRIC, b.centric);
    ReflectionKeyTable t;
    t.NSLOT = key_table_size(u);
    t.flag = endorder();
    defkeys(float(s2min), float(s2max), sym.abstyp, ops, rbf, t);
    EXPECT_EQ(t.NKEY, b.keys);
    EXPECT_GE(t.NSLOT, 2 * t.NKEY + 1);
    for (size_t w = 0; w < 3; ++w)
      for (size_t s = 0; s < static_cast<size_t>(kResolutionShells); ++s)
        EXPECT_EQ(t.IPOP[w][s], b.ipop[w][s]) << "word " << int(w) - 1 << " shell " << s + 1;

    // Every reflection of the range finds its key; Friedel mates of an
    // acentric reflection have keys of their own.
    for (int32_t h = -6; h <= 6; ++h)
      for (int32_t k = -6; k <= 6; ++k)
        for (int32_t l = -6; l <= 6; ++l) {
          const Hkl hkl{h, k, l};
          const double s2 = s2_double(rb, hkl);
          if (s2 < s2min || s2 > s2max || !centring_allows(c.centring, h, k, l)) continue;
          const Hklw r = usym(ops, hkl);
          const int32_t n = key_number(t, key64(t.flag, r[0], r[1], r[2], r[3]));
          ASSERT_GT(n, 0);
          const int expected_shell =
              std::max(1, static_cast<int>(std::ceil((s2 - s2min) / ((s2max - s2min) / kResolutionShells))));
          EXPECT_EQ(t.shell[static_cast<size_t>(n - 1)], expected_shell);
          const Hklw f = usym(ops, {-h, -k, -l});
          const int32_t nf = key_number(t, key64(t.flag, f[0], f[1], f[2], f[3]));
          EXPECT_EQ(nf == n, r[3] != -f[3] || r[3] == 0);
        }
    // Beyond the range: the search ends at a free slot.
    const Hklw far = usym(ops, {60, 0, 0});
    EXPECT_LT(key_number(t, key64(t.flag, far[0], far[1], far[2], far[3])), 0);
  }
}

TEST(ReflectionKeys, KeyLayoutAndWordOrder) {
  const int32_t flag = endorder();
  EXPECT_EQ(flag, -1);  // this build runs on little-endian machines
  EXPECT_EQ(key64(flag, 1, 2, 3, 1), 0x0001000200030001);
  EXPECT_EQ(key64(flag, -1, 0, 0, -1), static_cast<int64_t>(0xFFFF00000000FFFFull));
  EXPECT_LT(key64(flag, -1, 0, 0, -1), 0);
  EXPECT_EQ(key_words(flag, key64(flag, -7, 300, -2, 1)), (std::array<int32_t, 4>{-7, 300, -2, 1}));
  // The other word order writes the same words the other way round.
  EXPECT_EQ(key64(0, 1, 2, 3, 1), 0x0001000300020001);
}

TEST(ReflectionKeys, SearchAndRebuild) {
  // A negative key's home slot is its remainder plus NSLOT.
  std::vector<int64_t> keys(7, 0);
  std::vector<int32_t> slots(7);
  for (int32_t j = 0; j < 7; ++j) slots[static_cast<size_t>(j)] = -(j + 1);
  EXPECT_EQ(hash64(keys, slots, -10), 5);  // -10 mod 7 = -3 -> 4 -> slot 5
  EXPECT_EQ(hash64(keys, slots, 15), 2);

  // A rebuild places every key where the search finds it and links each
  // empty key position to a free slot.
  const std::vector<int64_t> stored{0, 12, 0, 5, 19, 0, 0, 26, 0, 0, 0};
  std::vector<int32_t> table(stored.size());
  EXPECT_EQ(rehash64(static_cast<int32_t>(stored.size()), stored, table), 4);
  std::set<int32_t> free_positions;
  for (size_t p = 0; p < stored.size(); ++p) {
    if (stored[p] == 0) continue;
    const int32_t s = hash64(stored, table, stored[p]);
    ASSERT_GT(s, 0);
    EXPECT_EQ(table[static_cast<size_t>(s - 1)], static_cast<int32_t>(p + 1));
    EXPECT_EQ(hash64(stored, table, stored[p]), s);
  }
  for (int32_t c : table)
    if (c < 0) free_positions.insert(-c);
  EXPECT_EQ(free_positions, (std::set<int32_t>{1, 3, 6, 7, 9, 10, 11}));
}

TEST(ReflectionKeys, SizingAndUnusableLimits) {
  EXPECT_EQ(key_table_size({1, 1}), 3);
  EXPECT_EQ(key_table_size({10, 0}), 41);  // the smallest prime >= 41
  const std::vector<int32_t> id{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  const SymmetryOperators ops{1, id};
  const Mat3 rb{0.1f, 0, 0, 0, 0.1f, 0, 0, 0, 0.1f};
  EXPECT_EQ(nuhkl(-0.01f, 0.1f, 0, ops, rb).NUNIQUE, -1);
  EXPECT_EQ(nuhkl(0.2f, 0.1f, 0, ops, rb).NUNIQUE, 0);
  EXPECT_EQ(nuhkl(0.01f, 0.1f, 0, ops, Mat3{0.1f, 0, 0, 0, 0.1f, 0, 0, 0.2f, 0}).NUNIQUE, -1);
  ReflectionKeyTable t;
  t.NSLOT = 101;
  defkeys(0.0f, 0.1f, 0, ops, rb, t);
  EXPECT_EQ(t.NKEY, -1);
  // A lowest 1/d^2 on a reflection puts it in shell 1.
  defkeys(0.01f, 0.05f, 0, ops, rb, t);
  ASSERT_GT(t.NKEY, 0);
  const int32_t n = key_number(t, key64(t.flag, 1, 0, 0, 1));
  ASSERT_GT(n, 0);
  EXPECT_EQ(t.shell[static_cast<size_t>(n - 1)], 1);
}

}  // namespace
}  // namespace zirp
