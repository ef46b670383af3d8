// Candidate bases of a known cell (see candidate_bases.hpp).
#include "indexing/candidate_bases.hpp"

#include <algorithm>
#include <cmath>

#include "indexing/index_rounding.hpp"
#include "lib/fatal.hpp"
#include "lib/reduced_cell.hpp"
#include "lib/symmetry.hpp"

namespace zirp {
namespace {

constexpr float kPi = 3.141593f;

// Axis w turned by theta about the unit vector u (right-handed).
Vec3 turn(const Vec3& w, const Vec3& u, float c, float s) {
  // Rodrigues' formula, which holds only for a u of unit length; c and s are the cosine and sine
  // of the angle, passed in so that one pair serves all three axes.
  const Vec3 uxw = cross(u, w);
  const float uw = dot(u, w);
  Vec3 r;
  for (int i = 0; i < 3; ++i) r[i] = c * w[i] + s * uxw[i] + (1.0f - c) * uw * u[i];
  return r;
}

// Matrices are stored column by column, so the elements of row i lie three apart.
void set_row(Mat3& m, int i, const Vec3& v) {
  m[i] = v[0];
  m[i + 3] = v[1];
  m[i + 6] = v[2];
}

}  // namespace

// Counts by the same test v2 <= k2 that setbases uses to fill the table, so the two must change
// together; k = 1 gives 7 points, k = 2 gives 33.
int64_t orientation_grid_points(int32_t k) {
  if (k < 0) return 0;
  int64_t n = 0;
  const int64_t k2 = int64_t{k} * k;
  for (int64_t p = -k; p <= k; ++p)
    for (int64_t q = -k; q <= k; ++q)
      for (int64_t r = -k; r <= k; ++r)
        if (p * p + q * q + r * r <= k2) ++n;
  return n;
}

int32_t orientation_grid_radius(int64_t capacity) {
  if (capacity < 1) return -1;
  // The ball's volume only estimates its point count, hence the check below. Capacity 5 gives
  // 1.06, cut to 1, but that ball holds 7 points, so k drops to 0, whose single point always fits.
  int32_t k = static_cast<int32_t>(
      std::pow(static_cast<float>(capacity) / 4.188791f, 1.0f / 3.0f));
  while (k > 0 && orientation_grid_points(k) > capacity) --k;
  return k;
}

CandidateBases setbases(int32_t space_group, const Cell& cell, std::span<Mat3> table) {
  CandidateBases out;
  // Cleared before the first early return, so a failed call also leaves a zero table.
  std::fill(table.begin(), table.end(), Mat3{});
  const int32_t k = orientation_grid_radius(static_cast<int64_t>(table.size()));
  if (k < 0) return out;

  const ReciprocalCell rc = invcel(cell);
  if (space_group <= 0 || !(rc.volume > 0.0f)) return out;

  // The given axes (rows of B0) in the standard orientation of the cell.
  const Mat3 rbasis = setmat(rc.rcell);
  const Inverse3 b0 = invers(rbasis);
  const SpaceGroupSymmetry sym = xsymy(0, cell, space_group, {});
  if (sym.ics <= 0 || !(b0.det > 0.0f)) return out;

  Mat3 bas_red{};
  const int32_t status = burger(sym.abstyp, rbasis, bas_red);
  const Inverse3 rbas_red = invers(bas_red);
  if (status != 0 || !(rbas_red.det > 0.0f)) return out;

  // Rows of b0.b are the conventional real axes and columns of rbas_red.b the reduced reciprocal
  // axes, so each product is a coefficient of IDX.
  const Mat3 xdi = matmul(b0.b, rbas_red.b);
  std::array<int32_t, 9> idx{};
  for (int i = 0; i < 9; ++i) {
    idx[i] = nint(xdi[i]);
    // Written as a negated <= so that a NaN fails too.
    if (!(std::fabs(xdi[i] - static_cast<float>(idx[i])) <= 0.001f))
      fatal_error("ASSERTION #1 in SETBASES");
  }
  if (!(invers(xdi).det > 0.0f)) fatal_error("ASSERTION #2 in SETBASES");
  out.idx = idx;
  out.rcell_red = urcell(1, rbas_red.b).cell;

  std::array<Vec3, 3> axes{row(bas_red, 0), row(bas_red, 1), row(bas_red, 2)};
  int32_t nbas = 0;
  const int32_t k2 = k * k;
  for (int32_t p = -k; p <= k; ++p)
    for (int32_t q = -k; q <= k; ++q)
      for (int32_t r = -k; r <= k; ++r) {
        const int32_t v2 = p * p + q * q + r * r;
        if (v2 > k2) continue;
        Mat3& b = table[static_cast<size_t>(nbas++)];
        // The zero vector has no direction to divide out; it stands for the unturned basis.
        if (v2 == 0) {
          b = bas_red;
          continue;
        }
        const float len = std::sqrt(static_cast<float>(v2));
        const Vec3 u{static_cast<float>(p) / len, static_cast<float>(q) / len,
                     static_cast<float>(r) / len};
        // With k = 2, v = (1, 0, 0) turns by pi/2 and (2, 0, 0) by pi. k is not 0 here, since that
        // grid has only the zero vector.
        const float theta = kPi * len / static_cast<float>(k);
        const float c = std::cos(theta), s = std::sin(theta);
        for (int i = 0; i < 3; ++i) set_row(b, i, turn(axes[i], u, c, s));
      }
  out.nbas = nbas;
  return out;
}

}  // namespace zirp
