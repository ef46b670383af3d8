// Good boxes of one segment (see good_boxes.hpp), on the box pass that the
// gain estimate uses.
#include "filter/good_boxes.hpp"

#include <algorithm>

#include "lib/fatal.hpp"
#include "lib/gain_estimate.hpp"

namespace zirp {
namespace {

[[noreturn]] void assertion() { fatal_error("ASSERT VIOLATION:: GAINSEG1"); }

// A half-width of 0 passes as a box side of 1 pixel; -1 gives side -1 and fails.
bool box_sides_valid(int32_t nbx, int32_t nby) { return 2 * nbx + 1 >= 1 && 2 * nby + 1 >= 1; }

}  // namespace

int64_t largest_box_count(std::span<const std::array<int32_t, 4>> segments, int32_t nbx,
                          int32_t nby) {
  if (!box_sides_valid(nbx, nby)) return 0;
  int64_t largest = 0;
  for (const std::array<int32_t, 4>& s : segments) {
    // For x 1..100, y 1..50 and NBX = NBY = 3 the table has (99 div 7 + 1) x (49 div 7 + 1) = 15 x
    // 8 = 120 entries.
    largest = std::max(largest, box_layout(s, nbx, nby).map_size());
  }
  return largest;
}

int32_t gainseg1(int32_t nx, int32_t ny, std::span<const int32_t> pixels,
                 const std::array<int32_t, 4>& segment, int64_t capacity, int32_t nbx, int32_t nby,
                 GoodBoxScratch& scratch) {
  if (!box_sides_valid(nbx, nby)) return 0;
  const int64_t boxes = box_layout(segment, nbx, nby).map_size();
  const bool inside = segment[0] >= 1 && segment[1] <= nx && segment[2] >= 1 && segment[3] <= ny &&
                      static_cast<int64_t>(pixels.size()) >= int64_t{nx} * ny;
  // Tested before the empty-table return, so a segment outside the image stops the process even
  // when it has no boxes.
  if (boxes > capacity || !inside) assertion();
  if (boxes == 0) return 0;
  const size_t n = static_cast<size_t>(boxes);
  // The vectors only grow; first(n) below hides entries left over from a larger segment.
  if (scratch.box_table.size() < n) scratch.box_table.resize(n);
  if (scratch.ratios.size() < n) scratch.ratios.resize(n);
  const BoxPassResult pass =
      box_pass(nx, ny, {}, pixels, segment, nbx, nby, std::span(scratch.box_table).first(n),
               std::span(scratch.ratios).first(n));
  return pass.ngood;
}

}  // namespace zirp
