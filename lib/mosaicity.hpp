// Mosaicity model: the two mosaic-spread parameters (p1 in 1/Angstrom, p2
// in radians) of the still-image model fitted to observations by maximum
// likelihood on a fixed grid.
//
// Observation i is a pair (s_i, e_i): s_i the reciprocal resolution |x0|
// (1/Angstrom), e_i its signed distance from the Ewald sphere (1/Angstrom).
// Its width is w_i = p1 + p2 s_i and its density, with d_i = e_i/(2 w_i),
//   1 / (w_i (1 + exp(10 (d_i - 1)) + exp(-10 (d_i + 1))))
//   = 1 / (w_i (1 + 2 exp(-10) cosh(10 d_i))),
// flat for |e_i| well inside 2 w_i and falling off exponentially beyond.
//
// Grid: p1 = 1/(10 i) for rows i = 1..1000, p2 = j hundredths of a degree
// for columns j = 0..500 (both formed in single precision). The search
// follows the ridge of the likelihood: column 0 is scanned from row 5
// towards larger i while the log-likelihood does not fall, every further
// column from four rows before the previous column's maximum (never before
// row 1), and the search ends two columns past the best column or after
// column 500.
#pragma once

#include <array>
#include <span>

namespace zirp {

// One observation (s, e).
using MosaicObservation = std::array<float, 2>;

// Log-likelihood of (p1, p2) over `obs` (up to a constant); 0 for no
// observations. An observation far outside its width contributes
// -(10 (|d| - 1) + ln w) without overflow.
double mosyl(std::span<const MosaicObservation> obs, double p1, double p2);

// The grid point (p1, p2) with the largest log-likelihood found by the
// ridge search; (0.0001, 0) for no observations.
std::array<float, 2> mosy(std::span<const MosaicObservation> obs);

}  // namespace zirp
