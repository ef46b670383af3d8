// Open-addressing hash table over a caller's array of positive 32-bit keys.
// The table stores 1-based positions into the key array, never the keys:
//   table[s] = p > 0   slot s holds keys[p - 1];
//   table[s] = -q < 0  slot s is empty; q is a free key position (0 in keys)
//                      to be filled when a key is inserted there.
// Keys and table have the same length N. Home slot: key mod N; probe
// offsets 0, 1, 4, 9, ... (steps 1, 3, 5, ...), tried while the step is
// below N.
//
// Load bound: for a prime N the probe offsets k^2 mod N of one sequence
// are distinct for k <= (N - 1) / 2, so a table of prime size N that holds
// at most (N - 1) / 2 keys always has an empty slot on every probe
// sequence: every insert and every rehash of such a key set succeeds.
// hash_table_size() gives that size for a number of keys.
//
// Insert: s = hash(...); when table[s - 1] < 0, q = -table[s - 1],
// keys[q - 1] = key, table[s - 1] = q.
#pragma once

#include <cstdint>
#include <span>

namespace zirp {

inline constexpr int32_t kHashTableFull = 0;  // no slot on the probe sequence
inline constexpr int32_t kHashBadKey = -1;    // key <= 0: never stored

// 1-based slot that holds `key`, or the first empty slot of its probe
// sequence; kHashTableFull when the sequence ends without either,
// kHashBadKey for a key <= 0. A slot holding 0 (a broken table) ends the
// process with " !!! ASSERT ERROR IN SUBROUTINE "HASH"".
int32_t hash(std::span<const int32_t> keys, std::span<const int32_t> table, int32_t key);

// Builds `table` from `keys` (the same length), empty slots linked to the
// free key positions in ascending order. Returns 0, -1 when a key is
// negative (the table is left untouched), -2 when the lengths differ.
// A duplicate key, or more keys than the probe sequences can place, ends
// the process with " ASSERT ERROR n IN SUBROUTINE REHASH".
int rehash(std::span<const int32_t> keys, std::span<int32_t> table);

// The smallest prime >= n for n > 3 (trial division); n itself for n <= 3.
int32_t prime(int32_t n);

// Table size for up to `nkeys` keys: prime(2 nkeys + 1), so the table is
// never more than half full; -1 when that size does not fit in 32 bits.
int32_t hash_table_size(int32_t nkeys);

}  // namespace zirp
