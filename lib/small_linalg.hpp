// Small linear algebra on 3-vectors and 3x3 matrices: the vector and matrix
// types of the library, the cross product, the inverse with its determinant
// (adjugate over the determinant, expanded by the first row) and the
// completion of two vectors to an orthonormal right-handed frame
// (Gram-Schmidt that keeps the direction of the first vector exactly).
// Matrices are stored column by column: element (i, j), 0-based, at
// i + 3 j; they act on column vectors. No units of their own.
#pragma once

#include <array>

namespace zirp {

using Vec3 = std::array<float, 3>;
using Mat3 = std::array<float, 9>;
using DVec3 = std::array<double, 3>;
using DMat3 = std::array<double, 9>;

// Column j (0-based) of a column-major 3x3 matrix.
template <class T>
constexpr std::array<T, 3> column(const std::array<T, 9>& m, int j) {
  return {m[3 * j], m[3 * j + 1], m[3 * j + 2]};
}

// Row i (0-based) of a column-major 3x3 matrix.
template <class T>
constexpr std::array<T, 3> row(const std::array<T, 9>& m, int i) {
  return {m[i], m[i + 3], m[i + 6]};
}

template <class T>
constexpr void set_column(std::array<T, 9>& m, int j, const std::array<T, 3>& v) {
  m[3 * j] = v[0];
  m[3 * j + 1] = v[1];
  m[3 * j + 2] = v[2];
}

template <class T>
constexpr T dot(const std::array<T, 3>& a, const std::array<T, 3>& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Matrix product a b of two column-major 3x3 matrices.
template <class T>
constexpr std::array<T, 9> matmul(const std::array<T, 9>& a, const std::array<T, 9>& b) {
  std::array<T, 9> c{};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      c[i + 3 * j] = a[i] * b[3 * j] + a[i + 3] * b[3 * j + 1] + a[i + 6] * b[3 * j + 2];
  return c;
}

// The transpose: rows become columns (a basis held as rows a, b, c becomes
// the one with columns a, b, c, and back).
template <class T>
constexpr std::array<T, 9> transposed(const std::array<T, 9>& m) {
  return {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
}

// m v for a column-major 3x3 matrix.
template <class T>
constexpr std::array<T, 3> matvec(const std::array<T, 9>& m, const std::array<T, 3>& v) {
  return {m[0] * v[0] + m[3] * v[1] + m[6] * v[2], m[1] * v[0] + m[4] * v[1] + m[7] * v[2],
          m[2] * v[0] + m[5] * v[1] + m[8] * v[2]};
}

template <class T>
constexpr std::array<T, 9> identity3() {
  return {1, 0, 0, 0, 1, 0, 0, 0, 1};
}

// Z = X x Y.
template <class T>
constexpr std::array<T, 3> cross(const std::array<T, 3>& x, const std::array<T, 3>& y) {
  return {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
}

// Z = X x Y in single precision.
inline Vec3 kreuz4(const Vec3& x, const Vec3& y) { return cross(x, y); }

struct Inverse3 {
  Mat3 b;     // inverse of A, or its adjugate when det is 0
  float det;  // determinant of A
};

// Inverse and determinant of A; a singular A gives det = 0 and the adjugate.
Inverse3 invers(const Mat3& a);

// Replaces U by the orthonormal right-handed frame built from its columns 2
// and 3 (1-based): column 2 keeps its direction, column 3 is made
// perpendicular to it in the plane of the two, column 1 = column 2 x
// column 3. Returns 0, or -1 when column 2 is (nearly) zero or the two
// columns are (nearly) parallel; then column 3 holds the projected vector
// and columns 1 and 2 are unchanged.
int unorm(Mat3& u);

}  // namespace zirp
