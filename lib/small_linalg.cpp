// Inverse of a 3x3 matrix by cofactors and the orthonormal frame from two
// vectors; single precision throughout.
#include "lib/small_linalg.hpp"

#include <cmath>

namespace zirp {

Inverse3 invers(const Mat3& a) {
  auto A = [&a](int i, int j) { return a[i + 3 * j]; };  // 0-based (i, j)
  Inverse3 r{};
  // The adjugate is the transposed cofactor matrix: B(i, j) = C(j, i).
  for (int i = 0; i < 3; ++i) {
    const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    for (int j = 0; j < 3; ++j) {
      const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      const float c = A(i1, j1) * A(i2, j2) - A(i1, j2) * A(i2, j1);  // C(i, j)
      r.b[j + 3 * i] = c;
    }
  }
  // det by the first row: A(1,1) C11 + A(1,2) C12 + A(1,3) C13, where
  // C1j = B(j, 1).
  r.det = A(0, 0) * r.b[0] + A(0, 1) * r.b[1] + A(0, 2) * r.b[2];
  if (r.det != 0.0f)
    for (float& x : r.b) x /= r.det;
  return r;
}

int unorm(Mat3& u) {
  const Vec3 a = column(u, 1);
  Vec3 v = column(u, 2);
  const float m = dot(a, a);
  const float av = dot(a, v);
  for (int i = 0; i < 3; ++i) v[i] = m * v[i] - av * a[i];
  set_column(u, 2, v);
  const float vn = std::sqrt(dot(v, v));
  if (m < 1e-6f || vn < 1e-6f) return -1;
  const float an = std::sqrt(m);
  const Vec3 a1{a[0] / an, a[1] / an, a[2] / an};
  const Vec3 v1{v[0] / vn, v[1] / vn, v[2] / vn};
  set_column(u, 1, a1);
  set_column(u, 2, v1);
  set_column(u, 0, cross(a1, v1));
  return 0;
}

}  // namespace zirp
