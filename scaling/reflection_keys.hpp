// Reflection keys and the key table of a scaling job.
//
// A key (ReflectionKey) is a signed 64-bit integer of four 16-bit words:
// h in bits 63-48, k in 47-32, l in 31-16 and a fourth word in 15-0, each
// the low 16 bits of its integer. The key table holds one key per unique
// reflection (and per Friedel mate of an acentric one) that the job's cell,
// space group and 1/d^2 range S2MIN..S2MAX (1/Angstrom^2) allow, in an
// open-addressing table of NSLOT slots (a prime, more than twice the number
// of keys) searched by quadratic probing: home slot key mod NSLOT, then
// home + 1, + 4, + 9, ... A key inserted into slot j is stored at key
// position j, so the slot number is the reflection's number everywhere in
// the engine. Every key also has its resolution shell: 30 shells of equal
// width in 1/d^2 between S2MIN and S2MAX.
//
// The table is built once per job on one thread (defkeys) and only read
// afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "lib/small_linalg.hpp"
#include "scaling/index_symmetry.hpp"

namespace zirp {

using ReflectionKey = int64_t;

inline constexpr int32_t kResolutionShells = 30;

// The key of (h, k, l, w). `flag` is the word order found by endorder: odd
// (-1) lays the first integer into the most significant word on this
// machine, even the other way round.
ReflectionKey key64(int32_t flag, int32_t h, int32_t k, int32_t l, int32_t w);

// The word order of this machine: -1 or 0. Neither order reproducing the
// test pattern ends the process.
int32_t endorder();

// The four words of a key, read with the word order `flag`.
std::array<int32_t, 4> key_words(int32_t flag, ReflectionKey key);

struct ReflectionKeyTable {
  int32_t NSLOT = 0;
  std::vector<int32_t> slot;    // 1..NSLOT at [0..NSLOT-1]: j > 0 key position, < 0 free
  std::vector<ReflectionKey> key;  // key positions 1..NSLOT, 0 when empty
  std::vector<int8_t> shell;    // resolution shell 1..30 of each key position, 0 when empty
  int32_t NKEY = 0;
  // IPOP[w + 1][shell - 1]: keys of the shell whose fourth word is w = -1, 0, +1.
  std::array<std::array<int32_t, kResolutionShells>, 3> IPOP{};
  int32_t flag = -1;  // word order
  float S2MIN = 0.0f, S2MAX = 0.0f;
};

// 1-based slot where the search for `key` ends (found when the slot's
// content is positive, absent when negative), 0 when the search is
// exhausted. A slot holding 0 ends the process.
int32_t hash64(std::span<const ReflectionKey> keys, std::span<const int32_t> slots, ReflectionKey key);

// The number of the key in the table (the slot content, > 0), the negative
// content of the free slot where the search ended, or 0 when exhausted.
inline int32_t key_number(const ReflectionKeyTable& t, ReflectionKey key) {
  const int32_t s = hash64(t.key, t.slot, key);
  return s > 0 ? t.slot[static_cast<size_t>(s - 1)] : 0;
}

// Rebuilds the slots from the first `n` key positions: the count of keys
// placed, or n + 1 when the table is exhausted. Broken invariants end the
// process.
int32_t rehash64(int32_t n, std::span<const ReflectionKey> keys, std::span<int32_t> slots);

struct UniqueReflections {
  int32_t NUNIQUE = -1;
  int32_t NCENTRIC = 0;
};

// The reciprocal basis of the job's cell: columns a*, b*, c* (1/Angstrom).
// Counts the unique reflections (and the centric ones among them) with
// S2MIN <= 1/d^2 <= S2MAX not absent by the centring `abstyp`. NUNIQUE is
// -1 for a degenerate basis or a negative S2MIN.
UniqueReflections nuhkl(float s2min, float s2max, int32_t abstyp, const SymmetryOperators& ops,
                        const Mat3& rbasis);

// NSLOT for the counts: the smallest prime not below 4 NUNIQUE - 2 NCENTRIC + 1
// (that number itself below 4).
int32_t key_table_size(const UniqueReflections& u);

// Fills `t` (t.NSLOT set, t.flag set): every key, its shell, the per-shell
// counts and NKEY (-1 for unusable geometry or limits). A full table or a
// stored fourth word outside -1..1 ends the process.
void defkeys(float s2min, float s2max, int32_t abstyp, const SymmetryOperators& ops,
             const Mat3& rbasis, ReflectionKeyTable& t);

// 1/d^2 of (h, k, l) in single precision, as the table's shells use it.
inline float s2_of(const Mat3& rbasis, int32_t h, int32_t k, int32_t l) {
  const float fh = static_cast<float>(h), fk = static_cast<float>(k), fl = static_cast<float>(l);
  const Vec3 v{fh * rbasis[0] + fk * rbasis[3] + fl * rbasis[6],
               fh * rbasis[1] + fk * rbasis[4] + fl * rbasis[7],
               fh * rbasis[2] + fk * rbasis[5] + fl * rbasis[8]};
  return dot(v, v);
}

}  // namespace zirp
