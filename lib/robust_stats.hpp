// Order statistics without sorting: in-place selection of the K-th
// smallest value (partition-based selection with the K-th element as
// pivot, expected linear time) and a robust background estimate of a list
// of values from their median and median absolute deviation (spread =
// 1.4826 MAD; values within three spreads of the median are accepted).
// Values keep the caller's units.
#pragma once

#include <cstdint>
#include <span>

namespace zirp {

// Rearranges a so that a[K-1] is the K-th smallest (K 1-based), every value
// before it <= it and every value after it >= it. Nothing happens when
// K < 1 or K > a.size().
void median(std::span<int32_t> a, int64_t k);

// The same for reals, then checks the partition; a failed check (values
// that do not compare, such as NaN) ends the process with
// " ASSERT VIOLATION IN "XMEDIAN"".
void xmedian(std::span<float> a, int64_t k);

struct Background {
  float mean = 0.0f;   // mean of the accepted values
  float sigma = 0.0f;  // their standard deviation (0 for fewer than 2)
  float max = 0.0f;    // largest accepted value (at least the median)
  int32_t n = 0;       // number of accepted values
};

// Robust background of a (rearranged in place) with the scratch array
// `work` of at least a.size() values. Fewer than 2 values give zeros.
Background findbkg(std::span<float> a, std::span<float> work);
// The same with a scratch array held for the duration of the call.
Background findbkg(std::span<float> a);

}  // namespace zirp
