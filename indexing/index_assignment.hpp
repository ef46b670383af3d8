// Final index assignment of an image's spots (indix). Each spot's vector,
// from its pixel position and the refined geometry, has fractional indices
// in the reduced cell of the refined crystal; the eight lattice points
// around them are predicted on the still's Ewald sphere (the reciprocal
// vector turned in the plane of S0 until it meets the sphere) and compared
// with the spot: Delta x and Delta y, predicted minus observed (pixels), and
// Delta z, the signed distance of the lattice point from the sphere
// (1/Angstrom). A first pass takes each spot's nearest candidate within
// three e.s.d.s and derives robust limits, 3 x 1.4826 x the median of each
// |Delta|, at least 1 pixel, 1 pixel and 0.001 1/Angstrom. A second pass
// gives a spot the conventional triple of its one candidate within the
// limits; none makes it too far from the lattice, several overlapping.
//
// The arithmetic per spot is double precision (the candidates are rebuilt
// in the second pass, not stored); the medians come from in-place selection.
// Conventional triples are formed in 32 bits: one that does not fit 16 bits
// leaves its spot without index and counts it as too far from the lattice.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "indexing/index_rounding.hpp"
#include "lib/detector_geometry.hpp"
#include "lib/unit_cell.hpp"

namespace zirp {

// Spots of one image as columns, hkl.size() of them (the other columns at
// least as long); hkl is written.
struct IndixSpots {
  std::span<const int16_t> segment;  // 1..NSEG; others are skipped
  std::span<const float> x;          // pixels
  std::span<const float> y;
  std::span<Hkl> hkl;
};

struct IndixResult {
  // >= 1 spots indexed; 0 none qualified; -1 QX or QY not positive; -2 a
  // segment distance of 0; -3 no usable basis; -4 zero beam.
  int32_t status = 0;
  int32_t overlapping = 0;
  int32_t too_far = 0;
  std::array<float, 3> rms{};  // of Delta x, Delta y (pixels), Delta z (1/Angstrom)
};

// e: e.s.d. of the spot position (pixels); abstyp: centring type; lab: the
// per-segment laboratory geometry (det2lab); s0: beam wave vector
// (1/Angstrom); rcell, u: the crystal as reciprocal constants and
// orientation (basis u * setmat(rcell)). Refusals (status below 0) and a
// first pass without any qualifying spot (0) leave every triple untouched.
IndixResult indix(float e, int32_t abstyp, float qx, float qy, std::span<const SegmentLab> lab,
                  const Vec3& s0, const Cell& rcell, const Mat3& u, const IndixSpots& spots);

}  // namespace zirp
