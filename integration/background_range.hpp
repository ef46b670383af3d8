// The range of photon counts that belongs to the background of a
// reflection. For a mean count m below 30.049 the limits come from two
// Poisson tables; above, from m + 2 -+ 3.54 sqrt(m).
//
// MINLIM(idx), MAXLIM(idx), idx = 1..300, m = idx/10, X Poisson of mean m:
//   MINLIM = the smallest k with P(X <= k) >= 0.0002,
//   MAXLIM = the smallest k with P(X > k) < p, p = 0.00001 for idx <= 85
//            and 0.0002 from 86 on.
// The tables are computed once from Poisson sums in double precision and
// then shared read-only by every thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace zirp {

inline constexpr int kBackgroundTableSize = 300;

struct BackgroundTables {
  std::array<uint8_t, kBackgroundTableSize> minlim{};  // entry idx at [idx - 1]
  std::array<uint8_t, kBackgroundTableSize> maxlim{};
};

// The two tables (built on first use; safe from several threads).
const BackgroundTables& background_tables();

struct BackgroundRange {
  float mean = 0.0f;  // mean of the counts within lo..hi
  int32_t lo = 0;
  int32_t hi = 2;
  int32_t nused = 0;  // counts within lo..hi in the second pass
};

// bkgdom: the median of the counts (reordered in place) starts two passes,
// each setting the limits from the mean count and then the mean to that of
// the counts within them. Fewer than 5 counts give {0, 0, 2, 0}. A mean
// that rounds to an entry of 0 or less (a mean below 0.05, a negative
// median) keeps the previous limits.
BackgroundRange bkgdom(std::span<int32_t> counts);

}  // namespace zirp
