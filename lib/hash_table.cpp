// Open addressing with quadratic probing (offsets k^2 mod N reached by the
// odd steps 1, 3, 5, ...) over a caller-owned key array; prime table sizes
// by trial division.
#include "lib/hash_table.hpp"

#include <string>

#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"

namespace zirp {
namespace {

[[noreturn]] void broken_slot() {
  internal_error(fmt::list(" !!! ASSERT ERROR IN SUBROUTINE ", "\"HASH\""));
}

[[noreturn]] void rehash_error(int n) {
  internal_error(fmt::list(" ASSERT ERROR " + std::to_string(n) + " IN SUBROUTINE REHASH"));
}

// Result of following a key's probe sequence.
struct Probe {
  int32_t slot;  // 0-based slot, -1 when the sequence ended without a match
  bool found;    // the slot holds the key (else it is empty)
};

// Follows the probe sequence of key > 0 to the slot that holds it or to
// the first empty slot.
Probe probe(std::span<const int32_t> keys, std::span<const int32_t> table, int32_t key) {
  const int64_t n = static_cast<int64_t>(table.size());
  int64_t b = key % n;
  for (int64_t step = 1;; step += 2) {
    const int32_t t = table[b];
    if (t < 0) return {static_cast<int32_t>(b), false};
    if (t == 0) broken_slot();
    if (keys[t - 1] == key) return {static_cast<int32_t>(b), true};
    b += step;
    if (b >= n) b -= n;
    if (step + 2 >= n) return {-1, false};
  }
}

}  // namespace

int32_t hash(std::span<const int32_t> keys, std::span<const int32_t> table, int32_t key) {
  if (key <= 0) return kHashBadKey;
  if (table.empty()) return kHashTableFull;
  const Probe p = probe(keys, table, key);
  return p.slot < 0 ? kHashTableFull : p.slot + 1;
}

int rehash(std::span<const int32_t> keys, std::span<int32_t> table) {
  if (keys.size() != table.size()) return -2;
  const int32_t n = static_cast<int32_t>(table.size());
  if (n < 1) return 0;
  for (int32_t v : keys)
    if (v < 0) return -1;
  for (int32_t& t : table) t = -1;

  for (int32_t k = 1; k <= n; ++k) {
    const int32_t v = keys[k - 1];
    if (v == 0) continue;
    const Probe p = probe(keys, table, v);
    if (p.found) rehash_error(3);
    if (p.slot < 0) rehash_error(2);
    table[p.slot] = k;
  }

  int32_t m = 0;  // 0-based slot
  for (int32_t l = 1; l <= n; ++l) {
    if (keys[l - 1] != 0) continue;
    while (m < n && table[m] >= 1) ++m;
    if (m >= n) rehash_error(4);
    table[m] = -l;
    ++m;
  }
  return 0;
}

int32_t prime(int32_t n) {
  if (n <= 3) return n;
  for (int64_t i = n;; ++i) {
    bool is_prime = true;
    for (int64_t a = 2; a * a <= i; ++a)
      if (i % a == 0) {
        is_prime = false;
        break;
      }
    if (is_prime) return static_cast<int32_t>(i);
  }
}

int32_t hash_table_size(int32_t nkeys) {
  if (nkeys < 0) nkeys = 0;
  // The largest prime below 2^31 is 2^31 - 1 itself, so prime() never
  // passes it.
  if (nkeys > (INT32_MAX - 1) / 2) return -1;
  return prime(2 * nkeys + 1);
}

}  // namespace zirp
