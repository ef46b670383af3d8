// The reduced cell (burger): two searches over sorted short lattice vectors,
// see reduced_cell.hpp. The ascending sort is the project's non-recursive
// quicksort (middle pivot, larger part deferred on a 32-entry stack), whose
// exact partitioning decides the order of equal lengths.
#include "lib/reduced_cell.hpp"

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

struct Triple {
  int32_t c[3];
};

// Ascending quicksort of key[0..n) carrying the triples along (the sort of
// the sorting routines' common scheme for real keys, 1-based positions).
// Unordered keys stop both scans.
void qsort5(int n, std::array<Triple, kTriples>& v, std::array<float, kTriples>& key) {
  if (n < 2) return;
  std::array<std::pair<int, int>, 32> stack;
  int top = 0;
  stack[top++] = {1, n};
  auto K = [&](int i) -> float& { return key[i - 1]; };
  while (top > 0) {
    auto [l, r] = stack[--top];
    while (l < r) {
      const float pivot = K((l + r) / 2);
      int i = l, j = r;
      while (i <= j) {
        while (i < r && !(pivot <= K(i))) ++i;
        while (j > l && !(pivot >= K(j))) --j;
        if (i <= j) {
          std::swap(K(i), K(j));
          std::swap(v[i - 1], v[j - 1]);
          ++i;
          --j;
        }
      }
      if (j - l < r - i) {
        if (i < r) {
          if (top == 32) internal_error(" STACK OVERFLOW IN \"QSORT5\" ");
          stack[top++] = {i, r};
        }
        r = j;
      } else {
        if (l < j) {
          if (top == 32) internal_error(" STACK OVERFLOW IN \"QSORT5\" ");
          stack[top++] = {l, j};
        }
        l = i;
      }
    }
  }
}

void combine(const float (&basis)[3][3], const Triple& t, float (&v)[3]) {
  for (int x = 0; x < 3; ++x) {
    v[x] = static_cast<float>(t.c[0]) * basis[0][x] + static_cast<float>(t.c[1]) * basis[1][x] +
           static_cast<float>(t.c[2]) * basis[2][x];
  }
}

int32_t triple_det(const Triple& p, const Triple& q, const Triple& r) {
  return (p.c[1] * q.c[2] - p.c[2] * q.c[1]) * r.c[0] +
         (p.c[2] * q.c[0] - p.c[0] * q.c[2]) * r.c[1] +
         (p.c[0] * q.c[1] - p.c[1] * q.c[0]) * r.c[2];
}

bool parallel(const Triple& p, const Triple& q) {
  return p.c[1] * q.c[2] - p.c[2] * q.c[1] == 0 && p.c[2] * q.c[0] - p.c[0] * q.c[2] == 0 &&
         p.c[0] * q.c[1] - p.c[1] * q.c[0] == 0;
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
    Triple t{{i, j, k}};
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
  qsort5(n, list, len2);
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

int32_t burger(int32_t abstyp, const Mat3f& rb, Mat3f& br) {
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
  Mat3f m;
  for (int col = 0; col < 3; ++col) {
    float v[3];
    combine(basis, chosen[col], v);
    for (int x = 0; x < 3; ++x) m[x + 3 * col] = v[x];
  }
  cell_math::inverse3(m, br);

  // Pass 2: combinations of those rows, no centring, determinant 1.
  for (int n = 0; n < 3; ++n) {
    for (int x = 0; x < 3; ++x) basis[n][x] = br[n + 3 * x];
  }
  search(basis, 0, 1, chosen);
  Mat3f rows;
  for (int row = 0; row < 3; ++row) {
    float v[3];
    combine(basis, chosen[row], v);
    for (int x = 0; x < 3; ++x) rows[row + 3 * x] = v[x];
  }
  const float det = cell_math::det3(rows);
  if (det == 0.0f) return -1;
  const float s = det > 0.0f ? 1.0f : -1.0f;
  for (int i = 0; i < 9; ++i) br[i] = s * rows[i];
  return 0;
}

}  // namespace zirp
