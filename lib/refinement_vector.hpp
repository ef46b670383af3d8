// The refinement vector REFVEC of the geometry refinement: the whole
// double-precision geometry of one image in one array of 16 NSEG + 30
// values, and the parameter maps that name its free parameters.
//
// Layout (0-based offsets):
//   0-2    rotation axis times rotation range of the exposure (degrees)
//   3-5    incident beam wave vector S0 (1/Angstrom)
//   6-14   reciprocal basis a*, b*, c* (1/Angstrom)
//   15-17  detector origin D0, the laboratory position of pixel (0, 0) (mm)
//   18-26  detector X-axis, Y-axis, normal (unit vectors)
//   then per segment k: its X-axis, Y-axis, normal in the laboratory frame
//          (9 values) and its origin offset O_k (mm, 3 values);
//   then per segment k: r.m.s. x and y residual (mm), r.m.s. Ewald
//          residual (degrees) and the number of observations used;
//   last three: objective, step measure of the solver, change measure.
// Segment k's pixel (0, 0) lies at D0 + O_k.
//
// Parameter maps give each possible parameter its number 1..n, 0 when it is
// fixed. Global map (14 entries): 0-1 beam turns towards e1, e2; 2-4 crystal
// rotations about x, y, z; 5..10 cell parameters; 11-13 detector shifts
// along its X-axis, Y-axis and normal. Segment map: six entries per segment
// (0-2 shifts of its origin along the detector axes, 3-5 rotations of its
// axes about the laboratory x, y, z axes), numbered per segment.
#pragma once

#include <cstdint>
#include <span>

#include "lib/small_linalg.hpp"

namespace zirp {

inline constexpr int32_t kGlobalEntries = 14;
inline constexpr int32_t kSegmentEntries = 6;
// Global map entries of the cell parameters and detector shifts (0-based).
inline constexpr int32_t kFirstCellEntry = 5;
inline constexpr int32_t kFirstShiftEntry = 11;

struct RefvecLayout {
  int32_t nseg = 1;

  static constexpr int32_t rotax = 0;
  static constexpr int32_t s0 = 3;
  static constexpr int32_t bstar = 6;
  static constexpr int32_t d0 = 15;
  static constexpr int32_t ed = 18;

  constexpr int32_t size() const { return 16 * nseg + 30; }
  constexpr int32_t seg_axes(int32_t k) const { return 27 + 12 * k; }
  constexpr int32_t seg_offset(int32_t k) const { return 36 + 12 * k; }
  constexpr int32_t seg_stats(int32_t k) const { return 27 + 12 * nseg + 4 * k; }
  constexpr int32_t objective() const { return size() - 3; }
  constexpr int32_t step() const { return size() - 2; }
  constexpr int32_t change() const { return size() - 1; }
};

inline DVec3 get3(std::span<const double> v, int32_t at) { return {v[at], v[at + 1], v[at + 2]}; }

inline void put3(std::span<double> v, int32_t at, const DVec3& x) {
  v[at] = x[0];
  v[at + 1] = x[1];
  v[at + 2] = x[2];
}

// Three consecutive vectors as the columns of a matrix.
inline DMat3 get33(std::span<const double> v, int32_t at) {
  DMat3 m{};
  for (int i = 0; i < 9; ++i) m[i] = v[at + i];
  return m;
}

inline void put33(std::span<double> v, int32_t at, const DMat3& m) {
  for (int i = 0; i < 9; ++i) v[at + i] = m[i];
}

}  // namespace zirp
