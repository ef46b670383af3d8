// Regions of a label image and what the INIT step does with them: grouping
// pixels into 4-connected regions (connect), filling each region of holes
// with the plane fitted to the background around it (xset), and dropping
// background regions that are small next to the largest one (rmset).
//
// Images are NX x NY, x fastest; pixel (x, y), 1-based, is element
// p = x + NX (y - 1), index p - 1.
//   Label image: negative = excluded, 0 = background outside every region,
//   positive = in a region. Before connect each pixel that takes part holds
//   its own element number; afterwards each holds its region's root, the
//   smallest element number of the region.
//   Value image: >= 0 a valid background, -1 a hole, other negative values
//   no valid background.
//
// xset and rmset find a region's number from its root in an open-addressing
// table of N slots (lib/hash_table.hpp) over the roots in increasing order;
// the caller sizes N (at least twice the number of regions plus one, a
// prime). Both return without change when there are more than N roots or
// a root is missing from the table.
#pragma once

#include <cstdint>
#include <span>

namespace zirp {

struct ConnectCounts {
  int32_t zeros = 0;      // labels equal to 0
  int32_t positives = 0;  // positive labels
  int32_t regions = 0;
};

// Union by index with path splicing: each pixel is merged with the pixel
// above and then the one to its left when both labels are positive; then
// every positive label is set to its root. A count of zero or positive
// labels that changes on the way ends the process with
// " !!! ERROR #1 !!! IN "CONNECT"" or " !!! ERROR #2 !!! IN "CONNECT"".
ConnectCounts connect(int32_t NX, int32_t NY, std::span<int32_t> labels);

// For each region r (root order), over the rectangle of rows
// max(1, root row - NBY)..min(NY, last row + NBY) and columns
// max(1, first column - NBX)..min(NX, last column + NBX): a least-squares
// plane b = c + qx x + py y through the background pixels (label 0),
// computed with running single-precision means and population covariances;
// every pixel of r in the rectangle whose value is exactly -1 gets the
// plane's value, or -3 when the fit is undetermined (determinant <= 0,
// fewer than two background pixels). Nothing is done when N <= 2, NBX <= 0,
// NBY <= 0, 2 NBX >= NX or 2 NBY >= NY.
void xset(int32_t N, int32_t NBX, int32_t NBY, int32_t NX, int32_t NY,
          std::span<const int32_t> labels, std::span<float> values);

// The pixels of every region whose pixel count is below
// trunc(largest count x fraction) (single precision) get the value -3.
// Nothing is done when N <= 2.
void rmset(float fraction, int32_t N, int32_t NX, int32_t NY, std::span<const int32_t> labels,
           std::span<float> values);

}  // namespace zirp
