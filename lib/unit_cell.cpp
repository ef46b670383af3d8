// Unit cells and bases (single precision): standard-orientation basis of a
// cell, reciprocal cell and volume, cell of three vectors, crystal-system
// constraints on a direct cell and on a reciprocal basis. See unit_cell.hpp.
#include "lib/unit_cell.hpp"

#include <cfloat>
#include <cmath>

namespace zirp {

namespace {
inline float at(const Mat3& m, int i, int j) { return m[i + 3 * j]; }
}  // namespace

namespace {

bool edge_and_angle_ok(const Cell& c, int i) {
  return c[i] > 0.0f && c[i + 3] >= 1.0f && c[i + 3] <= 179.0f;
}

float dot_col(const Mat3& m, int i, int j) {
  return at(m, 0, i) * at(m, 0, j) + at(m, 1, i) * at(m, 1, j) + at(m, 2, i) * at(m, 2, j);
}

float dot_row(const Mat3& m, int i, int j) {
  return at(m, i, 0) * at(m, j, 0) + at(m, i, 1) * at(m, j, 1) + at(m, i, 2) * at(m, j, 2);
}

// The constraints of crystal system `ics` on six cell constants; the fixed
// gamma of hexagonal axes is 120 for a direct cell and 60 for a reciprocal
// one.
Cell constrain(int32_t ics, const Cell& c, float hexagonal_gamma) {
  Cell r = c;
  switch (ics) {
    case 2:
      r[3] = r[4] = 90.0f;
      break;
    case 3:
      r[3] = r[5] = 90.0f;
      break;
    case 4:
      r[3] = r[4] = r[5] = 90.0f;
      break;
    case 5:
      r[0] = r[1] = (c[0] + c[1]) * 0.5f;
      r[3] = r[4] = r[5] = 90.0f;
      break;
    case 6:
      r[0] = r[1] = r[2] = (c[0] + c[1] + c[2]) / 3.0f;
      r[3] = r[4] = r[5] = (c[3] + c[4] + c[5]) / 3.0f;
      break;
    case 7:
      r[0] = r[1] = (c[0] + c[1]) * 0.5f;
      r[3] = r[4] = 90.0f;
      r[5] = hexagonal_gamma;
      break;
    case 8:
      r[0] = r[1] = r[2] = (c[0] + c[1] + c[2]) / 3.0f;
      r[3] = r[4] = r[5] = 90.0f;
      break;
    default:
      break;
  }
  return r;
}

}  // namespace

Basis setmat(const Cell& cell) {
  Basis b{};  // a_y, c_x, c_y stay 0
  float cs[3], sn[3];
  for (int i = 0; i < 3; ++i) {
    if (!edge_and_angle_ok(cell, i)) return Basis{};
    const float rad = cell[i + 3] / kDegreesPerRadian;
    cs[i] = std::cos(rad);
    sn[i] = std::sin(rad);
  }
  const float q = (cs[2] - cs[0] * cs[1]) / sn[1];
  const float s2 = sn[0] * sn[0] - q * q;
  if (s2 < 0.0f) return Basis{};
  b[0] = cell[0] * sn[1];
  b[2] = cell[0] * cs[1];
  b[3] = cell[1] * q;
  b[4] = cell[1] * std::sqrt(s2);
  b[5] = cell[1] * cs[0];
  b[8] = cell[2];
  return b;
}

ReciprocalCell invcel(const Cell& cell) {
  ReciprocalCell out;
  out.rcell.fill(-1.0f);
  float cs[3], sn[3];
  for (int i = 0; i < 3; ++i) {
    if (!edge_and_angle_ok(cell, i)) return out;
    const float rad = cell[i + 3] / kDegreesPerRadian;
    cs[i] = std::cos(rad);
    sn[i] = std::sin(rad);
  }
  const float d =
      1.0f + 2.0f * cs[0] * cs[1] * cs[2] - cs[0] * cs[0] - cs[1] * cs[1] - cs[2] * cs[2];
  if (!(d > 0.0f)) return out;
  const float s = std::sqrt(d);
  Cell& r = out.rcell;
  r[0] = sn[0] / (cell[0] * s);
  r[1] = sn[1] / (cell[1] * s);
  r[2] = sn[2] / (cell[2] * s);
  const float cosr[3] = {(cs[1] * cs[2] - cs[0]) / (sn[1] * sn[2]),
                         (cs[0] * cs[2] - cs[1]) / (sn[0] * sn[2]),
                         (cs[0] * cs[1] - cs[2]) / (sn[0] * sn[1])};
  for (int i = 0; i < 3; ++i) {
    const float c = std::fabs(cosr[i]) > 1.0f ? std::copysign(1.0f, cosr[i]) : cosr[i];
    float deg = std::acos(c) * kDegreesPerRadian;
    const float whole = std::round(deg);  // halves away from zero
    if (std::fabs(deg - whole) <= 0.0009f) deg = whole;
    r[i + 3] = deg;
  }
  out.volume = cell[0] * cell[1] * cell[2] * s;
  return out;
}

int32_t metric(const Mat3& rows, Cell& cell) {
  cell.fill(0.0f);
  for (int i = 0; i < 3; ++i) {
    const float len = std::sqrt(dot_row(rows, i, i));
    cell[i] = len < FLT_MIN ? 0.0f : len;
  }
  // (row 2, row 1) -> gamma, (row 3, row 1) -> beta, (row 3, row 2) -> alpha
  static constexpr int kPairs[3][3] = {{1, 0, 5}, {2, 0, 4}, {2, 1, 3}};
  for (const auto& p : kPairs) {
    const float prod = cell[p[0]] * cell[p[1]];
    if (!(prod > 0.0f)) return -1;
    const float c = dot_row(rows, p[0], p[1]) / prod;
    if (!(std::fabs(c) < 1.0f)) return -1;
    cell[p[2]] = std::acos(c) * kDegreesPerRadian;
  }
  return 0;
}

Cell normcell(int32_t ics, const Cell& c) {
  Cell n = constrain(ics, c, 120.0f);
  if (ics == 3 && n[4] == 90.0f) n[4] = 90.001f;
  return n;
}

OrientedCell urcell(int32_t ics, const Mat3& rbasis) {
  OrientedCell out;
  Cell& c = out.cell;
  for (int i = 0; i < 3; ++i) {
    const float q = dot_col(rbasis, i, i);
    if (!(q > 0.0f)) return out;
    c[i] = std::sqrt(q);
  }
  // (b, a) -> gamma, (c, a) -> beta, (c, b) -> alpha
  static constexpr int kPairs[3][3] = {{1, 0, 5}, {2, 0, 4}, {2, 1, 3}};
  for (const auto& p : kPairs) {
    const float cs = dot_col(rbasis, p[0], p[1]) / (c[p[0]] * c[p[1]]);
    if (!(std::fabs(cs) <= 0.9998f)) return out;
    c[p[2]] = std::acos(cs) * kDegreesPerRadian;
  }
  c = constrain(ics, c, 60.0f);  // gamma* of hexagonal axes

  const Basis s = setmat(c);
  Mat3 sinv{};
  const Inverse3 si = invers(s);
  sinv = si.b;
  const float det = si.det;
  if (!(det > 0.0f)) return out;
  // R = B S^-1
  Mat3 r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      r[i + 3 * j] = at(rbasis, i, 0) * at(sinv, 0, j) + at(rbasis, i, 1) * at(sinv, 1, j) +
                     at(rbasis, i, 2) * at(sinv, 2, j);
    }
  }
  // Orthonormal right-handed frame from columns 2 and 3 of R.
  out.u = r;
  if (unorm(out.u) != 0) return out;  // volume stays -1
  out.volume = det;
  return out;
}

}  // namespace zirp
