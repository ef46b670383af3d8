// Window mean of a background image (fsmooth): every valid value (>= 0) is
// replaced by the mean of the valid values in a window of 2 NBX + 1
// columns by 2 NBY + 1 rows around it; a negative value is kept.
//
// Only complete windows are used. The mean of the window whose
// bottom-right pixel is (x, y) goes to its centre pixel (x - NBX, y - NBY),
// and at the image borders to the strip between the centre and the border
// (columns 1.. when x = 2 NBX + 1, ..NX when x = NX; rows likewise), so
// border pixels take the mean of the nearest complete window and every
// pixel is assigned once. When no window fits (NX < 2 NBX + 1 or
// NY < 2 NBY + 1) the output equals the input.
//
// The sums are running sums in double precision over the stored
// contributions (init_window_sums.hpp): the cost per pixel does not depend
// on the window, and `in` and `out` may be the same array.
#pragma once

#include <cstdint>
#include <span>

namespace zirp {

// in, out: NX x NY values, x fastest.
void fsmooth(int32_t NBX, int32_t NBY, int32_t NX, int32_t NY, std::span<const float> in,
             std::span<float> out);

}  // namespace zirp
