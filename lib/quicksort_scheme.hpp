// The non-recursive quicksort scheme shared by the sorting routines: middle
// pivot ((L + R) / 2), bounded Hoare scans (i never passes R, j never
// passes L), exchange on i <= j, then the smaller part is sorted next and
// the larger one deferred on a fixed work stack, so the stack depth stays
// below log2 N. The key order and what moves are given by a policy:
//   Pivot pivot(m)             copy of what the scans compare against
//   bool before(i, pivot)      element i precedes the pivot (i-scan goes on)
//   bool after(j, pivot)       the pivot precedes element j (j-scan goes on)
//   void swap(i, j)            exchange two positions
// Positions are 0-based here; the stack depth is a parameter only so that
// its overflow can be exercised.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zirp::sort_detail {

inline constexpr int kSortStackDepth = 32;

// Ends the process with " STACK OVERFLOW IN "<name>"" (plus one blank when
// `trailing_blank`).
[[noreturn]] void stack_overflow(std::string_view name, bool trailing_blank);

template <int Depth = kSortStackDepth, class Policy>
void quicksort(Policy& p, int64_t lo, int64_t hi, std::string_view name, bool trailing_blank) {
  if (lo >= hi) return;
  struct Range {
    int64_t l, r;
  };
  std::array<Range, Depth> stack;
  int top = 0;
  stack[top++] = {lo, hi};
  while (top > 0) {
    --top;
    int64_t l = stack[top].l, r = stack[top].r;
    while (l < r) {
      const auto pv = p.pivot(l + (r - l) / 2);
      int64_t i = l, j = r;
      do {
        while (i < r && p.before(i, pv)) ++i;
        while (j > l && p.after(j, pv)) --j;
        if (i <= j) {
          p.swap(i, j);
          ++i;
          --j;
        }
      } while (i <= j);
      Range deferred;
      bool push;
      if (j - l < r - i) {
        push = i < r;
        deferred = {i, r};
        r = j;
      } else {
        push = l < j;
        deferred = {l, j};
        l = i;
      }
      if (push) {
        if (top == Depth) stack_overflow(name, trailing_blank);
        stack[top++] = deferred;
      }
    }
  }
}

}  // namespace zirp::sort_detail
