// Density peaks of the difference-vector histogram (the grid of difvec:
// 1023 cells per axis, cell (x, y, z) with 0-based coordinates 0..1022 has
// the key x + 1023 y + 1023^2 z + 1). For stored cells with their counts:
// the neighbourhood sum of each cell, the counts of the stored cells at
// grid offsets (a, b, c) with a^2 + b^2 + c^2 <= r^2, the cell itself
// included; and the peaks, the cells none of whose neighbours has a
// strictly greater sum, at most max_peaks of them, greatest sum first,
// equal sums by increasing key.
//
// Algorithm: the cells are binned into cubic blocks of side max(r, 1) grid
// steps (radix sort by block key), so that every neighbour of a cell lies
// in the cell's block or in one of the 26 around it. For every occupied
// block the occupied blocks around it are found row by row with pointers
// that only move forward, and the block's bound, the total count of those
// blocks, caps every neighbourhood sum of its cells. The blocks are then
// taken by decreasing bound in growing batches (a partial sort per batch):
// the cells of a taken block get their exact sums from the cells of the
// blocks around it. Once the blocks left have no bound above a level L,
// every cell with a sum above L is known and so is every cell that could
// exceed it, so its peak test is final; the search stops when max_peaks
// peaks lie above L (the others cannot outrank them) or every block is
// taken. The cost follows the number of occupied blocks and the cells near
// the densest places, which the spread of the differences sets, rather
// than the radius in grid steps. Sums are integer counts, so the order of
// the additions does not matter.
//
// Units: grid steps; counts and sums are numbers of differences.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zirp {

struct DensityPeak {
  int32_t key = 0;
  int32_t sum = 0;
};

// Scratch storage, reused from call to call (one per thread).
struct DensityPeakWork {
  std::vector<uint64_t> packed, radix;
  std::vector<int32_t> x, y, z, key, count, sum;
  std::vector<int32_t> block_key, block_start, block_count, bound, around, around_start;
  std::vector<uint64_t> order;
  std::vector<uint8_t> done;
  struct Pending {
    int32_t cell, block;
  };
  std::vector<Pending> pending;
};

// The peaks of the cells key[i] (distinct, 1 .. 1023^3) with counts
// count[i] > 0, for the radius r >= 0 in grid steps, into `peaks`. The sum
// of all counts must stay below 2^31.
void density_peaks(std::span<const int32_t> key, std::span<const int32_t> count, int64_t r,
                   size_t max_peaks, DensityPeakWork& work, std::vector<DensityPeak>& peaks);

}  // namespace zirp
