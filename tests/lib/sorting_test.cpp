// Sorting routines: key order against std::sort on random data with many
// duplicates, companions moving with their keys, hand-worked tie orders,
// NaN keys, long sorted / reversed / constant inputs and the fatal lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "lib/fatal.hpp"
#include "lib/quicksort_scheme.hpp"
#include "lib/sorting.hpp"
#include "test_support.hpp"

namespace zirp {
namespace {

std::vector<int32_t> random_ints(size_t n, int32_t range, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int32_t> d(-range, range);
  std::vector<int32_t> v(n);
  for (auto& x : v) x = d(gen);
  return v;
}

std::vector<int32_t> iota1(size_t n) {
  std::vector<int32_t> v(n);
  std::iota(v.begin(), v.end(), 1);
  return v;
}

// The 64-bit key as the system compares it: four 16-bit words in memory
// order, each signed.
std::array<int16_t, 4> words(int64_t k) {
  std::array<int16_t, 4> w;
  std::memcpy(w.data(), &k, 8);
  return w;
}

TEST(Sorting, DirectSortsGiveStdSortKeyOrderAndKeepPairs) {
  for (size_t n : {2u, 3u, 17u, 1000u, 20000u}) {
    const auto keys = random_ints(n, static_cast<int32_t>(n / 8 + 1), static_cast<unsigned>(n));
    // Companion = the original position, so every pair can be checked.
    auto k1 = keys, c1 = iota1(n);
    qsort1(k1, c1);
    auto k4 = keys, c4 = iota1(n);
    qsort4(k4, c4);
    std::vector<float> f5(keys.begin(), keys.end()), f2 = f5;
    std::vector<std::array<int32_t, 3>> v5(n);
    std::vector<Vec3> v2(n);
    for (size_t i = 0; i < n; ++i) {
      v5[i] = {int32_t(i), int32_t(2 * i), -int32_t(i)};
      v2[i] = {float(i), 0.5f, -float(i)};
    }
    qsort5(v5, f5);
    qsort2(v2, f2);

    auto asc = keys;
    std::sort(asc.begin(), asc.end());
    auto desc = asc;
    std::reverse(desc.begin(), desc.end());
    EXPECT_EQ(k1, asc);
    EXPECT_EQ(k4, desc);
    EXPECT_EQ(f5, std::vector<float>(asc.begin(), asc.end()));
    EXPECT_EQ(f2, std::vector<float>(desc.begin(), desc.end()));
    std::vector<int> seen(n, 0);
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(keys[c1[i] - 1], k1[i]);
      EXPECT_EQ(keys[c4[i] - 1], k4[i]);
      EXPECT_EQ(float(keys[v5[i][0]]), f5[i]);
      EXPECT_EQ(v5[i][1], 2 * v5[i][0]);
      EXPECT_EQ(float(keys[size_t(v2[i][0])]), f2[i]);
      EXPECT_EQ(v2[i][2], -v2[i][0]);
      ++seen[c1[i] - 1];
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(n));
  }
}

TEST(Sorting, IndirectSortsGiveStdSortOrder) {
  for (size_t n : {2u, 5u, 300u, 20000u}) {
    const auto ikeys = random_ints(n, static_cast<int32_t>(n / 10 + 1), 100 + unsigned(n));
    std::vector<float> fkeys(ikeys.begin(), ikeys.end());
    for (auto& f : fkeys) f *= 0.5f;

    // qsort9: sign * key ascending, equal products by index ascending; a
    // strict order, so the whole index sequence is determined.
    for (float sign : {1.0f, -1.0f}) {
      auto idx = iota1(n), ref = iota1(n);
      qsort9(sign, fkeys, idx);
      std::sort(ref.begin(), ref.end(), [&](int32_t a, int32_t b) {
        const float ka = sign * fkeys[a - 1], kb = sign * fkeys[b - 1];
        return ka < kb || (ka == kb && a < b);
      });
      EXPECT_EQ(idx, ref) << "sign " << sign;
    }

    // qsort7: 16-bit keys descending.
    if (n < 32767) {
      std::vector<int16_t> k16(ikeys.begin(), ikeys.end());
      std::vector<int16_t> idx(n);
      std::iota(idx.begin(), idx.end(), int16_t(1));
      qsort7(k16, idx);
      for (size_t i = 1; i < n; ++i) EXPECT_GE(k16[idx[i - 1] - 1], k16[idx[i] - 1]);
      std::vector<int16_t> s = idx;
      std::sort(s.begin(), s.end());
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(s[i], int16_t(i + 1));
    }

    // qsorta: KEY(MAP(IDX)) ascending, MAP a permutation.
    std::vector<int32_t> map = iota1(n);
    std::shuffle(map.begin(), map.end(), std::mt19937(9));
    auto idx = iota1(n);
    qsorta(ikeys, map, idx);
    std::vector<int32_t> got(n), want(n);
    for (size_t i = 0; i < n; ++i) {
      got[i] = ikeys[map[idx[i] - 1] - 1];
      want[i] = ikeys[i];
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);

    // qsorti: four 16-bit words in memory order, then AUX.
    std::mt19937_64 g64(n);
    std::vector<int64_t> k64(n);
    const int64_t pool[] = {0, 1, -1, 0x10000, int64_t(1) << 48, -(int64_t(1) << 40), 0x7fff, 0x8000};
    for (auto& k : k64) k = pool[g64() % 8] + pool[g64() % 8];
    std::vector<int32_t> aux(n);
    for (auto& a : aux) a = int32_t(g64() % 3) - 1;
    auto idx_i = iota1(n);
    qsorti(k64, aux, idx_i);
    auto comp_i = [&](int32_t a, int32_t b) {
      const auto wa = words(k64[a - 1]), wb = words(k64[b - 1]);
      if (wa != wb) return wa < wb;
      return aux[a - 1] < aux[b - 1];
    };
    for (size_t i = 1; i < n; ++i) EXPECT_FALSE(comp_i(idx_i[i], idx_i[i - 1])) << i;
  }
}

TEST(Sorting, WordOrderOfSixtyFourBitKeys) {
  // Memory order on this (little-endian) machine: the low word compares
  // first, each word signed.
  const std::vector<int64_t> k64{int64_t(1) << 48, 1, 0xffff, 0, int64_t(2) << 16};
  const std::vector<int32_t> aux(5, 0);
  std::vector<int32_t> idx = iota1(5);
  qsorti(k64, aux, idx);
  // words: (0,0,0,1) (1,0,0,0) (-1,0,0,0) (0,0,0,0) (0,2,0,0)
  EXPECT_EQ(idx, (std::vector<int32_t>{3, 4, 1, 5, 2}));

  std::vector<KeyRecord> rec{{0, 0, 0, 1, 11, 12}, {1, 0, 0, 0, 21, 22}, {-1, 0, 0, 0, 31, 32},
                             {0, 0, 0, 0, 41, 42}, {0, 2, 0, 0, 51, 52}};
  std::vector<int32_t> comp{1, 2, 3, 4, 5};
  qsorth(rec, comp);
  EXPECT_EQ(comp, (std::vector<int32_t>{3, 4, 1, 5, 2}));
  EXPECT_EQ(rec[0], (KeyRecord{-1, 0, 0, 0, 31, 32}));
  EXPECT_EQ(rec[4], (KeyRecord{1, 0, 0, 0, 21, 22}));
}

TEST(Sorting, TieOrdersOfTheScheme) {
  // Worked by hand through the partitioning: keys (2, 1, 2, 1, 2).
  std::vector<int32_t> k{2, 1, 2, 1, 2}, c{1, 2, 3, 4, 5};
  qsort1(k, c);
  EXPECT_EQ(k, (std::vector<int32_t>{1, 1, 2, 2, 2}));
  EXPECT_EQ(c, (std::vector<int32_t>{4, 2, 5, 1, 3}));
  // The same comparisons in the other routines give the same permutation.
  std::vector<int32_t> kn{-2, -1, -2, -1, -2}, cn{1, 2, 3, 4, 5};
  qsort4(kn, cn);
  EXPECT_EQ(cn, c);
  std::vector<float> f{2, 1, 2, 1, 2};
  std::vector<std::array<int32_t, 3>> v{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}};
  qsort5(v, f);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(v[i][0], c[i]);
  std::vector<float> fn{-2, -1, -2, -1, -2};
  std::vector<Vec3> v2{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}};
  qsort2(v2, fn);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(v2[i][0], float(c[i]));

  // qsort7: keys (5, 9, 5): the 9 first; the i-scan tie rule then decides
  // the order of the two 5s.
  const std::vector<int16_t> k7{5, 9, 5};
  std::vector<int16_t> idx7{1, 2, 3};
  qsort7(k7, idx7);
  EXPECT_EQ(idx7[0], 2);
  // Equal keys, worked by hand. IDX (1, 3, 2): the pivot is IDX 3 and the
  // i-scan passes IDX 1 (smaller than the pivot's), giving (2, 1, 3);
  // without that rule it would be (2, 3, 1).
  const std::vector<int16_t> k7e{4, 4, 4, 4};
  std::vector<int16_t> i7a{1, 3, 2};
  qsort7(k7e, i7a);
  EXPECT_EQ(i7a, (std::vector<int16_t>{2, 1, 3}));
  std::vector<int16_t> i7b{3, 1, 4, 2};
  qsort7(k7e, i7b);
  EXPECT_EQ(i7b, (std::vector<int16_t>{4, 2, 3, 1}));

  // qsort9 with SIGN = -1: descending keys, equal keys by index ascending.
  const std::vector<float> k9{1, 3, 3, 2, 3};
  std::vector<int32_t> i9{5, 3, 1, 2, 4};
  qsort9(-1.0f, k9, i9);
  EXPECT_EQ(i9, (std::vector<int32_t>{2, 3, 5, 4, 1}));

  // qsorte: (h, k, l) ascending, records move whole, outside I1..I2 untouched.
  std::vector<HklRecord> r{
      {9, 9, 9, 0, 0}, {1, 2, 3, 7, 8}, {1, 2, 1, 5, 6}, {0, 5, 5, 3, 4}, {-9, 0, 0, 1, 1}};
  qsorte(2, 4, r);
  const std::vector<HklRecord> sorted{
      {9, 9, 9, 0, 0}, {0, 5, 5, 3, 4}, {1, 2, 1, 5, 6}, {1, 2, 3, 7, 8}, {-9, 0, 0, 1, 1}};
  EXPECT_EQ(r, sorted);
  auto before = r;
  qsorte(3, 3, r);
  qsorte(4, 2, r);
  EXPECT_EQ(r, before);
}

TEST(Sorting, NothingHappensForFewerThanTwoElements) {
  std::vector<int32_t> k{5}, c{7};
  qsort1(k, c);
  qsort1(std::span<int32_t>(), std::span<int32_t>());
  EXPECT_EQ(k[0], 5);
  EXPECT_EQ(c[0], 7);
  std::vector<int32_t> idx{1};
  qsort9(1.0f, std::vector<float>{std::nanf("")}, idx);
  EXPECT_EQ(idx[0], 1);
}

TEST(Sorting, NanKeysGoLastAndNothingIsLeftUnsorted) {
  std::mt19937 gen(21);
  std::uniform_int_distribution<int> d(-50, 50);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int trial = 0; trial < 50; ++trial) {
    const size_t n = 5 + trial * 37;
    std::vector<float> keys(n);
    for (auto& k : keys) k = (d(gen) % 7 == 0) ? nan : float(d(gen));
    keys[n / 2] = nan;  // the first pivot too
    const size_t nnan = std::count_if(keys.begin(), keys.end(), [](float x) { return std::isnan(x); });
    std::vector<float> numbers;
    for (float k : keys)
      if (!std::isnan(k)) numbers.push_back(k);
    std::sort(numbers.begin(), numbers.end());

    auto check = [&](const std::vector<float>& got, bool descending) {
      std::vector<float> want = numbers;
      if (descending) std::reverse(want.begin(), want.end());
      for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "trial " << trial;
      for (size_t i = want.size(); i < n; ++i) ASSERT_TRUE(std::isnan(got[i])) << "trial " << trial;
    };
    std::vector<float> f5 = keys, f2 = keys;
    std::vector<std::array<int32_t, 3>> v5(n);
    std::vector<Vec3> v2(n);
    for (size_t i = 0; i < n; ++i) v5[i] = {int32_t(i), 0, 0};
    for (size_t i = 0; i < n; ++i) v2[i] = {float(i), 0, 0};
    qsort5(v5, f5);
    check(f5, false);
    qsort2(v2, f2);
    check(f2, true);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_TRUE(std::isnan(f5[i]) ? std::isnan(keys[v5[i][0]]) : keys[v5[i][0]] == f5[i]);
      ASSERT_TRUE(std::isnan(f2[i]) ? std::isnan(keys[size_t(v2[i][0])]) : keys[size_t(v2[i][0])] == f2[i]);
    }

    for (float sign : {1.0f, -1.0f}) {
      std::vector<int32_t> idx = iota1(n);
      qsort9(sign, keys, idx);
      std::vector<float> got(n);
      for (size_t i = 0; i < n; ++i) got[i] = keys[idx[i] - 1];
      check(got, sign < 0);
      // NaNs, equal among themselves, follow in ascending index order.
      for (size_t i = n - nnan + 1; i < n; ++i) ASSERT_LT(idx[i - 1], idx[i]);
    }
  }
}

TEST(Sorting, LongOrderedReversedAndConstantInputs) {
  const size_t n = 100000;
  std::vector<std::vector<int32_t>> inputs(3, std::vector<int32_t>(n));
  for (size_t i = 0; i < n; ++i) {
    inputs[0][i] = int32_t(i);
    inputs[1][i] = int32_t(n - i);
    inputs[2][i] = 42;
  }
  for (const auto& in : inputs) {
    auto want = in;
    std::sort(want.begin(), want.end());
    auto k = in, c = iota1(n);
    qsort1(k, c);
    EXPECT_EQ(k, want);
    k = in;
    qsort4(k, c);
    EXPECT_TRUE(std::is_sorted(k.rbegin(), k.rend()));
    std::vector<float> f(in.begin(), in.end());
    std::vector<std::array<int32_t, 3>> v(n);
    qsort5(v, f);
    EXPECT_TRUE(std::is_sorted(f.begin(), f.end()));
    auto idx = iota1(n);
    qsort9(-1.0f, std::vector<float>(in.begin(), in.end()), idx);
    auto idxa = iota1(n);
    qsorta(in, iota1(n), idxa);
    for (size_t i = 1; i < n; ++i) ASSERT_LE(in[idxa[i - 1] - 1], in[idxa[i] - 1]);
    std::vector<HklRecord> rec(n);
    for (size_t i = 0; i < n; ++i) rec[i] = {int16_t(in[i] >> 12), int16_t(in[i] & 0xfff), 0, 0, 0};
    qsorte(1, int64_t(n), rec);
    for (size_t i = 1; i < n; ++i) ASSERT_LE(rec[i - 1], rec[i]);
  }
}

// A policy for the bare scheme: ascending ints.
struct IntAscending {
  std::vector<int32_t>& a;
  int32_t pivot(int64_t m) const { return a[m]; }
  bool before(int64_t i, int32_t p) const { return a[i] < p; }
  bool after(int64_t j, int32_t p) const { return p < a[j]; }
  void swap(int64_t i, int64_t j) const { std::swap(a[i], a[j]); }
};

TEST(SortingDeathTest, StackOverflowLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A work stack of 2 entries cannot hold the deferred parts of 1000 keys.
  auto overflow = [](const char* name, bool blank) {
    std::vector<int32_t> a = random_ints(1000, 1000, 1);
    IntAscending p{a};
    sort_detail::quicksort<2>(p, 0, 999, name, blank);
  };
  EXPECT_EXIT((test::stdout_to_stderr(), overflow("QSORT2", true)),
              testing::ExitedWithCode(kFatalStatus), "^  STACK OVERFLOW IN \"QSORT2\" \n");
  EXPECT_EXIT((test::stdout_to_stderr(), overflow("QSORT1", false)),
              testing::ExitedWithCode(kFatalStatus), "^  STACK OVERFLOW IN \"QSORT1\"\n");
  // The full-size stack takes the same input.
  std::vector<int32_t> a = random_ints(1000, 1000, 1);
  IntAscending p{a};
  sort_detail::quicksort(p, 0, 999, "QSORT1", false);
  EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
}

}  // namespace
}  // namespace zirp
