// The reduced cell (burger): two searches over sorted short lattice vectors,
// see reduced_cell.hpp. The ascending sort is the project's non-recursive
// quicksort (middle pivot, larger part deferred on a 32-entry stack), whose
// exact partitioning decides the order of equal lengths.
#include "lib/reduced_cell.hpp"

#include "lib/sorting.hpp"

#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "lib/fatal.hpp"
#include "lib/lattice_characters.hpp"
#include "lib/symmetry.hpp"

namespace zirp {

namespace {

// Lexicographically positive triples with components in -5..5.
constexpr int kTriples = 665;

// Coefficients of one lattice vector in the input basis.
using Triple = std::array<int32_t, 3>;

void combine(const float (&basis)[3][3], const Triple& t, float (&v)[3]) {
  for (int x = 0; x < 3; ++x) {
    v[x] = static_cast<float>(t[0]) * basis[0][x] + static_cast<float>(t[1]) * basis[1][x] +
           static_cast<float>(t[2]) * basis[2][x];
  }
}

int32_t triple_det(const Triple& p, const Triple& q, const Triple& r) {
  return (p[1] * q[2] - p[2] * q[1]) * r[0] +
         (p[2] * q[0] - p[0] * q[2]) * r[1] +
         (p[0] * q[1] - p[1] * q[0]) * r[2];
}

bool parallel(const Triple& p, const Triple& q) {
  return p[1] * q[2] - p[2] * q[1] == 0 && p[2] * q[0] - p[0] * q[2] == 0 &&
         p[0] * q[1] - p[1] * q[0] == 0;
}

// One search: the vectors of `basis` (three vectors, as rows) combined by
// every allowed triple, sorted by length; the first triple p < q < r of
// |coefficient determinant| == d goes to out[0..2]. Ends the process when
// there is none.
void search(const float (&basis)[3][3], int32_t abstyp, int32_t d, std::array<Triple, 3>& out) {
  std::array<Triple, kTriples> list;
  std::array<float, kTriples> len2;
  int n = 0;
  auto add = [&](int i, int j, int k) {
    if (genabs(abstyp, i, j, k) != 0) return;
    Triple t{i, j, k};
    float v[3];
    combine(basis, t, v);
    list[n] = t;
    len2[n] = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    ++n;
  };
  for (int k = 1; k <= 5; ++k) add(0, 0, k);
  for (int j = 1; j <= 5; ++j) {
    for (int k = -5; k <= 5; ++k) add(0, j, k);
  }
  for (int i = 1; i <= 5; ++i) {
    for (int j = -5; j <= 5; ++j) {
      for (int k = -5; k <= 5; ++k) add(i, j, k);
    }
  }
  qsort5(std::span(list).first(static_cast<size_t>(n)), std::span(len2).first(static_cast<size_t>(n)));
  for (int p = 0; p < n; ++p) {
    for (int q = p + 1; q < n; ++q) {
      if (parallel(list[p], list[q])) continue;
      for (int r = q + 1; r < n; ++r) {
        if (std::abs(triple_det(list[p], list[q], list[r])) == d) {
          out = {list[p], list[q], list[r]};
          return;
        }
      }
    }
  }
  fatal_error("PROGRAMMING ERROR IN \"BURGER\"");
}

}  // namespace

int32_t burger(int32_t abstyp, const Mat3& rb, Mat3& br) {
  br.fill(0.0f);
  const int32_t d = idet(abstyp);

  // Pass 1: reciprocal vectors allowed by the centring (columns of rb).
  float basis[3][3];
  for (int n = 0; n < 3; ++n) {
    for (int x = 0; x < 3; ++x) basis[n][x] = rb[x + 3 * n];
  }
  std::array<Triple, 3> chosen;
  search(basis, abstyp, d, chosen);
  // M has the chosen reciprocal vectors as columns; its inverse has the
  // dual real-space vectors as rows.
  Mat3 m;
  for (int col = 0; col < 3; ++col) {
    float v[3];
    combine(basis, chosen[col], v);
    for (int x = 0; x < 3; ++x) m[x + 3 * col] = v[x];
  }
  br = invers(m).b;

  // Pass 2: combinations of those rows, no centring, determinant 1.
  for (int n = 0; n < 3; ++n) {
    for (int x = 0; x < 3; ++x) basis[n][x] = br[n + 3 * x];
  }
  search(basis, 0, 1, chosen);
  Mat3 rows;
  for (int row = 0; row < 3; ++row) {
    float v[3];
    combine(basis, chosen[row], v);
    for (int x = 0; x < 3; ++x) rows[row + 3 * x] = v[x];
  }
  const float det = invers(rows).det;
  if (det == 0.0f) return -1;
  const float s = det > 0.0f ? 1.0f : -1.0f;
  for (int i = 0; i < 9; ++i) br[i] = s * rows[i];
  return 0;
}

}  // namespace zirp
