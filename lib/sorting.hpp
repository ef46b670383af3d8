// In-place sorting routines, one per kind of key, all on one non-recursive
// quicksort (lib/quicksort_scheme.hpp) with a fixed 32-entry work stack and
// no heap memory. The exact partitioning decides which of equal keys comes
// first, and callers rely on it.
//
// Positions and index values are 1-based, as the callers store them: an
// index value p names key[p - 1]. Direct sorts reorder the keys and move
// the companion entries with them (a companion span must be at least as
// long as the key span); indirect sorts leave the keys in place and reorder
// the index array, whose length is the number of elements sorted.
//
// Real keys: a NaN orders after every number, whatever the direction of the
// sort, and NaNs are equal to one another; numbers keep their usual order
// (-0.0 equals 0.0).
// A broken invariant ends the process: a work-stack overflow with
// " STACK OVERFLOW IN "<NAME>"", a failed final check with the routine's
// line given below.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "lib/small_linalg.hpp"

namespace zirp {

// Five 16-bit words: h, k, l and two words that travel with them.
using HklRecord = std::array<int16_t, 5>;
// Twelve bytes: a 64-bit key as four 16-bit words, then two 16-bit words.
using KeyRecord = std::array<int16_t, 6>;

// key ascending; comp moves with it.
void qsort1(std::span<int32_t> key, std::span<int32_t> comp);
// key descending; the 3-vector v[k] moves with it.
void qsort2(std::span<Vec3> v, std::span<float> key);
// key descending; comp moves with it.
void qsort4(std::span<int32_t> key, std::span<int32_t> comp);
// key ascending; the three values v[k] move with it.
void qsort5(std::span<std::array<int32_t, 3>> v, std::span<float> key);
// key[idx - 1] descending; among equal keys the i-scan also passes an index
// value below the pivot's. Checked: " SORTING ERROR IN "QSORT7"".
void qsort7(std::span<const int16_t> key, std::span<int16_t> idx);
// sign * key[idx - 1] ascending, equal products by index value ascending
// (sign +1 ascending, -1 descending keys). Checked:
// " SORTING ERROR IN "QSORT9" ".
void qsort9(float sign, std::span<const float> key, std::span<int32_t> idx);
// key[map[idx - 1] - 1] ascending. Checked:
// " !!! ERROR !!! ASSERT VIOLATION in QSORTA".
void qsorta(std::span<const int32_t> key, std::span<const int32_t> map, std::span<int32_t> idx);
// Records at positions i1..i2 (1-based, inclusive) by (h, k, l) ascending;
// records outside stay untouched.
void qsorte(int64_t i1, int64_t i2, std::span<HklRecord> rec);
// Records by the four words of the 64-bit key in memory order, each a
// signed 16-bit value, ascending; comp moves with the record.
void qsorth(std::span<KeyRecord> rec, std::span<int32_t> comp);
// By the four 16-bit words of key64[idx - 1] in memory order (signed), then
// aux[idx - 1], ascending.
void qsorti(std::span<const int64_t> key64, std::span<const int32_t> aux, std::span<int32_t> idx);

}  // namespace zirp
