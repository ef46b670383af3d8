// Integer-key hash table: the worked N = 7 example, refused keys, the load
// bound (worst-case probe sequences on prime sizes), agreement with
// std::unordered_map under inserts and rebuilds, primes against a sieve,
// and the assertion lines.
#include <gtest/gtest.h>

#include <random>
#include <unordered_map>
#include <vector>

#include "lib/fatal.hpp"
#include "lib/hash_table.hpp"
#include "test_support.hpp"

namespace zirp {
namespace {

// Inserts key by the caller protocol; false when the table had no slot.
bool insert(std::vector<int32_t>& keys, std::vector<int32_t>& table, int32_t key) {
  const int32_t s = hash(keys, table, key);
  if (s <= 0 || table[s - 1] > 0) return false;
  const int32_t q = -table[s - 1];
  keys[q - 1] = key;
  table[s - 1] = q;
  return true;
}

TEST(HashTable, WorkedExampleOfSeven) {
  std::vector<int32_t> keys{10, 0, 3, 0, 0, 0, 0};
  std::vector<int32_t> table(7, 99);
  ASSERT_EQ(rehash(keys, table), 0);
  EXPECT_EQ(table, (std::vector<int32_t>{-2, -4, -5, 1, 3, -6, -7}));
  EXPECT_EQ(hash(keys, table, 10), 4);
  EXPECT_EQ(hash(keys, table, 3), 5);
  // 17 has home slot 4 as well: slots 4, 5 taken, then offset 4 -> slot 1.
  EXPECT_EQ(hash(keys, table, 17), 1);
  EXPECT_EQ(hash(keys, table, 5), 6);  // empty home slot
  // Inserting 17 fills the free position 2 handed out by slot 1.
  ASSERT_TRUE(insert(keys, table, 17));
  EXPECT_EQ(keys[1], 17);
  EXPECT_EQ(table[0], 2);
  EXPECT_EQ(hash(keys, table, 17), 1);
}

TEST(HashTable, KeysAtOrBelowZeroAreRefused) {
  std::vector<int32_t> keys{10, 0, 3, 0, 0, 0, 0};
  std::vector<int32_t> table(7);
  ASSERT_EQ(rehash(keys, table), 0);
  EXPECT_EQ(hash(keys, table, 0), kHashBadKey);
  EXPECT_EQ(hash(keys, table, -3), kHashBadKey);
  EXPECT_EQ(hash(keys, table, -7), kHashBadKey);

  std::vector<int32_t> bad{10, 0, -3, 0, 0, 0, 0};
  std::vector<int32_t> untouched(7, 5);
  EXPECT_EQ(rehash(bad, untouched), -1);
  EXPECT_EQ(untouched, std::vector<int32_t>(7, 5));
  std::vector<int32_t> short_table(6);
  EXPECT_EQ(rehash(keys, short_table), -2);
}

TEST(HashTable, SingleSlotAndEmptyTable) {
  std::vector<int32_t> keys{0}, table(1);
  ASSERT_EQ(rehash(keys, table), 0);
  EXPECT_EQ(table[0], -1);
  ASSERT_TRUE(insert(keys, table, 8));
  EXPECT_EQ(hash(keys, table, 8), 1);
  EXPECT_EQ(hash(keys, table, 9), kHashTableFull);  // one try, then the sequence ends
  EXPECT_EQ(hash(std::vector<int32_t>{}, std::vector<int32_t>{}, 4), kHashTableFull);
  std::vector<int32_t> none;
  EXPECT_EQ(rehash(none, none), 0);
}

TEST(HashTable, PrimeSizes) {
  EXPECT_EQ(prime(1), 1);
  EXPECT_EQ(prime(2), 2);
  EXPECT_EQ(prime(3), 3);
  EXPECT_EQ(prime(4), 5);
  EXPECT_EQ(prime(9), 11);
  EXPECT_EQ(prime(25), 29);
  EXPECT_EQ(prime(2000003), 2000003);
  EXPECT_EQ(prime(2147483647), 2147483647);
  const int limit = 20000;
  std::vector<bool> composite(limit + 200, false);
  for (int i = 2; i < limit + 200; ++i)
    for (int j = 2 * i; j < limit + 200; j += i) composite[j] = true;
  int next = 0;
  for (int n = limit; n >= 4; --n) {
    if (!composite[n]) next = n;
    if (next) {
      ASSERT_EQ(prime(n), next) << n;
    }
  }
  EXPECT_EQ(hash_table_size(0), 1);
  EXPECT_EQ(hash_table_size(1), 3);
  EXPECT_EQ(hash_table_size(3), 7);
  EXPECT_EQ(hash_table_size(100), 211);
  EXPECT_EQ(hash_table_size(1 << 30), -1);
}

TEST(HashTable, HalfFullPrimeTablesNeverRunOutOfSlots) {
  // Worst case: every key on the same probe sequence (all multiples of N,
  // home slot 1). A table of hash_table_size(n) takes all n of them, as a
  // series of inserts and as one rehash, for every n up to 300.
  for (int32_t n = 1; n <= 300; ++n) {
    const int32_t size = hash_table_size(n);
    std::vector<int32_t> keys(size, 0), table(size);
    ASSERT_EQ(rehash(keys, table), 0);
    for (int32_t i = 1; i <= n; ++i) ASSERT_TRUE(insert(keys, table, i * size)) << n << " " << i;
    for (int32_t i = 1; i <= n; ++i) {
      const int32_t s = hash(keys, table, i * size);
      ASSERT_GT(s, 0);
      ASSERT_EQ(keys[table[s - 1] - 1], i * size);
    }
    std::vector<int32_t> rebuilt(size);
    ASSERT_EQ(rehash(keys, rebuilt), 0);
  }
}

TEST(HashTable, AgreesWithUnorderedMapUpToTheLoadBound) {
  std::mt19937 gen(77);
  for (int32_t n : {10, 1000, 50000}) {
    const int32_t size = hash_table_size(n);
    std::vector<int32_t> keys(size, 0), table(size);
    ASSERT_EQ(rehash(keys, table), 0);
    std::unordered_map<int32_t, int32_t> ref;  // key -> position
    std::uniform_int_distribution<int32_t> key(1, 4 * n);
    while (static_cast<int32_t>(ref.size()) < n) {
      const int32_t k = key(gen);
      const int32_t s = hash(keys, table, k);
      ASSERT_GT(s, 0);
      const auto it = ref.find(k);
      if (it != ref.end()) {
        ASSERT_EQ(table[s - 1], it->second);
      } else {
        ASSERT_LT(table[s - 1], 0);
        ASSERT_TRUE(insert(keys, table, k));
        ref[k] = table[s - 1];
      }
    }
    // A rebuild of the same keys finds every key and no other.
    std::vector<int32_t> rebuilt(size);
    ASSERT_EQ(rehash(keys, rebuilt), 0);
    for (int32_t k = 1; k <= 4 * n; ++k) {
      const int32_t s = hash(keys, rebuilt, k);
      ASSERT_GT(s, 0);
      const auto it = ref.find(k);
      if (it != ref.end()) {
        ASSERT_EQ(rebuilt[s - 1], it->second);
      } else {
        ASSERT_LT(rebuilt[s - 1], 0);
      }
    }
    // The empty slots hand out exactly the free positions, each once.
    std::vector<int32_t> free_from_table, free_positions;
    for (int32_t t : rebuilt)
      if (t < 0) free_from_table.push_back(-t);
    for (int32_t p = 1; p <= size; ++p)
      if (keys[p - 1] == 0) free_positions.push_back(p);
    EXPECT_EQ(free_from_table, free_positions);
  }
}

TEST(HashTableDeathTest, AssertionLines) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto duplicate = [] {
    std::vector<int32_t> keys{10, 0, 10, 0, 0, 0, 0}, table(7);
    rehash(keys, table);
  };
  auto zero_slot = [] {
    std::vector<int32_t> keys{10, 0, 0}, table{-2, 0, -3};
    hash(keys, table, 4);  // home slot 2 holds 0
  };
  auto overfull = [] {
    // Four keys on the probe sequence of home 1 in a table of 7, which has
    // only three distinct offsets (0, 1, 4).
    std::vector<int32_t> keys{7, 14, 21, 28, 0, 0, 0}, table(7);
    rehash(keys, table);
  };
  EXPECT_EXIT((test::stdout_to_stderr(), duplicate()), testing::ExitedWithCode(kFatalStatus),
              "^  ASSERT ERROR 3 IN SUBROUTINE REHASH\n");
  EXPECT_EXIT((test::stdout_to_stderr(), zero_slot()), testing::ExitedWithCode(kFatalStatus),
              "^  !!! ASSERT ERROR IN SUBROUTINE \"HASH\"\n");
  EXPECT_EXIT((test::stdout_to_stderr(), overfull()), testing::ExitedWithCode(kFatalStatus),
              "^  ASSERT ERROR 2 IN SUBROUTINE REHASH\n");
}

}  // namespace
}  // namespace zirp
