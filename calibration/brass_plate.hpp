// The pieces of the brass-plate calibration: the image of a plate with a
// square grid of holes (pitch h pixels) in front of the detector gives one
// spot per hole. The spots are found (brass_spots), corrected for a radial
// distortion before indexing (distort), given integer grid indices by a
// minimum spanning tree (calidx), and fitted by the ideal grid (mvbrass);
// brascor (xycorr_methods.hpp) spreads the differences between ideal and
// observed positions over the nodes of the correction tables.
//
// Positions are in pixels (1-based image positions, or relative to the
// detector origin where said), weights in counts above the threshold.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace zirp {

struct BrassSpot {
  float x = 0.0f;  // pixels
  float y = 0.0f;
  float weight = 0.0f;
};

// The spot search. Every pixel (x, y), 5 <= x <= NX - 4, 5 <= y <= NY - 4,
// with value v > K and no greater value in its 9 x 9 window is a candidate;
// its weight W is the sum of (u - K) over the window's values u > K and its
// position the window's centroid of those excesses. The strongest MXHOLE
// candidates are kept, by weight descending (equal weights in no
// guaranteed order).
// Returns the number kept, or -1 (nothing searched) when NX <= 8, NY <= 8 or
// MXHOLE < 1. `image` holds NX * NY values, x fastest. A list out of order
// after sorting ends the process (" ASSERT VIOLATION IN "CORTEX"").
int32_t brass_candidates(std::span<const int32_t> image, int32_t NX, int32_t NY, int32_t K,
                         int32_t MXHOLE, std::vector<BrassSpot>& spots);

// Going down the list, keeps a spot only when it lies at least `radius`
// from every spot already kept; order is kept.
void drop_close_spots(std::vector<BrassSpot>& spots, float radius);

using Point2 = std::array<float, 2>;

struct RadialCorrection {
  float c = 0.0f;  // f = 1 + c (x^2 + y^2)
  float s = 0.0f;  // 1 - best agreement score
};

// Radial correction of spot positions p (relative to the origin) before
// indexing. Over the 101 trials c_i = i / (200 R^2), i = -50..50, with R^2
// the largest x^2 + y^2, the score is the mean, over the pairs whose
// uncorrected positions differ by at most 3h in x and in y, of
// (cos(2 pi dx / h) + cos(2 pi dy / h)) / 2 of the corrected differences
// (0 without pairs); the best score wins, a later trial on equal scores.
// Every spot is then scaled by its f. With fewer than 2 spots, h <= 0 or
// R^2 <= 0, c = s = 0 and p stays.
RadialCorrection distort(float h, std::span<Point2> p);

struct GridIndex {
  int32_t ix = 0;
  int32_t iy = 0;
};

inline constexpr int32_t kCalidxCount = -1;  // fewer than 2 or more than 32767 spots
inline constexpr int32_t kCalidxRange = -2;  // an index does not fit 32 bits

// Grid indices of the spots p by Prim's minimum spanning tree grown from the
// last spot, the root, which gets (ix0, iy0). M (column-major 2 x 2) takes a
// position difference to grid units (u, v); the edge cost is
// rnd(10000 (1 - exp(-Q/2))) (10000 when Q/2 > 10) with Q the sum over u and
// v of ((|u - rnd u| - tol)/tol)^2 when above tol and ((|u| - L)/L)^2 when
// |u| > L. Each spot joining the tree updates the cost and parent of every
// spot outside it whose cost to it is not greater; the cheapest (the first
// in the current order, where each joining spot takes the place of the
// first spot outside the tree) joins next, and gets its parent's indices
// plus the rounded (u, v) from the parent. Returns 0, kCalidxCount or kCalidxRange.
int32_t calidx(std::span<const Point2> p, const std::array<float, 4>& M, float tol, float L,
               int64_t ix0, int64_t iy0, std::vector<GridIndex>& index);

// An indexed spot, its observed position in tenths of a pixel.
struct AcceptedSpot {
  int32_t ix = 0;
  int32_t iy = 0;
  int32_t x10 = 0;
  int32_t y10 = 0;
  int32_t weight = 0;
};

struct GridFit {
  float Lr = 0.0f;     // refined lattice constant, pixels
  float theta = 0.0f;  // rotation of the grid, degrees
  float c = 0.0f;      // parabolic coefficient used by the tables: always 0
  float rms = -1.0f;   // rms of observed - ideal, pixels; -1 without a grid
  std::vector<Point2> ideal;       // pixels
  std::vector<Point2> correction;  // ideal - observed, pixels
};

// Least-squares fit of the similarity x - ORGX = A ix - B iy + Tx,
// y - ORGY = B ix + A iy + Ty (normal equations in double precision,
// scaled to unit diagonal, pivots below 1e-7 give 0); Lr = |(A, B)|,
// theta = atan2(B, A). The ideal grid keeps the fitted rotation and shift
// but the given lattice constant h: ideal = ORGX + (A ix - B iy + Tx) h/Lr,
// and likewise for y. Without spots or with Lr = 0 the rms is -1 and the
// corrections are 0.
GridFit mvbrass(std::span<const AcceptedSpot> spots, float ORGX, float ORGY, float h);

}  // namespace zirp
