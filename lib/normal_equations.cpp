// dgels: at elimination step s the variable with the largest remaining
// |diagonal| becomes pivot i; its row r(j) = A(i, j) is copied, and every
// remaining A(j', j) loses r(j') r(j)/A(i, i) and every B(j) loses
// B(i) r(j)/A(i, i). Back substitution walks the pivots backwards, removing
// each solved variable from the right-hand sides of the earlier pivots.
//
// refshft1/refshft2: with d_i = 1/sqrt(A(i, i)) the system is scaled to
// unit diagonal, the diagonal set to 1 + damping, solved, and the solution
// scaled back: shift_i = d_i x_i.
#include "lib/normal_equations.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "lib/fatal.hpp"
#include "lib/refinement_vector.hpp"
#include "lib/rotations.hpp"

namespace zirp {
namespace {

// Work arrays of dgels up to this size live on the stack.
constexpr int32_t kStackVariables = 64;

int32_t eliminate(double eps, int32_t n, int32_t nrhs, std::span<double> a, std::span<double> b,
                  std::span<int32_t> perm, std::span<double> row) {
  auto at = [&a](int32_t i, int32_t j) -> double& {
    return i <= j ? a[packed_index(i, j)] : a[packed_index(j, i)];
  };
  auto rhs = [&b, n](int32_t i, int32_t c) -> double& {
    return b[static_cast<std::size_t>(c) * static_cast<std::size_t>(n) + i];
  };
  for (int32_t s = 0; s < n; ++s) perm[s] = s;
  double t = eps * std::abs(at(0, 0));
  int32_t rank = 0;

  for (int32_t s = 0; s < n - 1; ++s) {
    int32_t q = s;
    double largest = std::abs(at(perm[s], perm[s]));
    for (int32_t r = s + 1; r < n; ++r) {
      const double d = std::abs(at(perm[r], perm[r]));
      if (d > largest) {
        largest = d;
        q = r;
      }
    }
    if (s == 0) t = eps * largest;
    std::swap(perm[s], perm[q]);
    const int32_t i = perm[s];
    if (!(std::abs(at(i, i)) > t)) continue;  // taken as zero: eliminates nothing
    ++rank;
    const double h = 1.0 / at(i, i);
    for (int32_t r = s + 1; r < n; ++r) row[r] = at(i, perm[r]);
    for (int32_t r = s + 1; r < n; ++r) {
      const int32_t j = perm[r];
      const double f = h * row[r];
      for (int32_t r2 = s + 1; r2 < n; ++r2)
        if (perm[r2] <= j) a[packed_index(perm[r2], j)] -= row[r2] * f;
      for (int32_t c = 0; c < nrhs; ++c) rhs(j, c) -= rhs(i, c) * f;
    }
  }

  const int32_t last = perm[n - 1];
  const bool accepted = std::abs(at(last, last)) > t;
  if (accepted) ++rank;
  for (int32_t c = 0; c < nrhs; ++c) rhs(last, c) = accepted ? rhs(last, c) / at(last, last) : 0.0;

  for (int32_t s = n - 2; s >= 0; --s) {
    const int32_t j = perm[s + 1], i = perm[s];
    for (int32_t c = 0; c < nrhs; ++c) {
      const double xj = rhs(j, c);
      for (int32_t r = 0; r <= s; ++r) rhs(perm[r], c) -= at(j, perm[r]) * xj;
      rhs(i, c) *= s < rank ? 1.0 / at(i, i) : 0.0;
    }
  }
  return rank;
}

// Checks that the non-zero entries of `map` run 1, 2, 3, ... and returns
// their count; otherwise ends the process naming `routine`.
int32_t count_free(std::span<const int32_t> map, std::string_view routine) {
  int32_t n = 0;
  for (const int32_t p : map) {
    if (p == 0) continue;
    if (p != n + 1) fatal_error(std::string("ASSERT VIOLATION \"") + std::string(routine) + "\"");
    ++n;
  }
  return n;
}

// Scales the n-variable system to unit diagonal, sets the diagonal to
// `diagonal`, solves it and writes the shift of every map entry into
// `shift` (0 for fixed entries). Returns the largest scaled |gradient|.
double solve_scaled(std::span<const int32_t> map, int32_t n, double diagonal, std::span<double> a,
                    std::span<double> rhs, std::span<double> shift) {
  std::array<double, kGlobalEntries> d{};
  for (int32_t i = 0; i < n; ++i) {
    const double aii = a[packed_index(i, i)];
    d[i] = aii > 0.0 ? 1.0 / std::sqrt(aii) : 0.0;
  }
  double g = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    rhs[i] *= d[i];
    g = std::max(g, std::abs(rhs[i]));
    for (int32_t j = 0; j < i; ++j) a[packed_index(j, i)] *= d[j] * d[i];
    a[packed_index(i, i)] = diagonal;
  }
  dgels(1e-5, n, 1, a, rhs);
  for (std::size_t e = 0; e < map.size(); ++e)
    shift[e] = map[e] > 0 ? d[map[e] - 1] * rhs[map[e] - 1] : 0.0;
  return g;
}

DVec3 add_scaled(const DVec3& x, double f, const DVec3& y) {
  return {x[0] + f * y[0], x[1] + f * y[1], x[2] + f * y[2]};
}

}  // namespace

int32_t dgels(double eps, int32_t n, int32_t nrhs, std::span<double> a, std::span<double> b) {
  if (n <= 0 || nrhs <= 0) return 0;
  if (a.size() < packed_size(n) ||
      b.size() < static_cast<std::size_t>(n) * static_cast<std::size_t>(nrhs))
    internal_error(" ARRAY TOO SMALL IN \"DGELS\"");
  if (n <= kStackVariables) {
    std::array<int32_t, kStackVariables> perm;
    std::array<double, kStackVariables> row;
    return eliminate(eps, n, nrhs, a, b, perm, row);
  }
  std::vector<int32_t> perm(n);
  std::vector<double> row(n);
  return eliminate(eps, n, nrhs, a, b, perm, row);
}

double refshft1(std::span<const int32_t> refparm, int32_t ncell, const RefPrep& prep,
                std::span<const double> current, double lambda, std::span<double> proposed,
                std::span<double> a, std::span<double> rhs) {
  const auto map = refparm.first(kGlobalEntries);
  const int32_t n = count_free(map, "REFSHFT1");
  std::array<double, kGlobalEntries> s{};
  const double g = solve_scaled(map, n, 1.0 + lambda, a, rhs, s);

  // Beam: turned towards e1 and e2, its length kept.
  const DVec3 s0 = get3(current, RefvecLayout::s0);
  const DVec3 beam = add_scaled(add_scaled(s0, s[0], prep.ds0[0]), s[1], prep.ds0[1]);
  const double q = dot(beam, beam);
  if (!(q > 0.0)) return -1.0;
  const double f = std::sqrt(dot(s0, s0)) / std::sqrt(q);
  put3(proposed, RefvecLayout::s0, {beam[0] * f, beam[1] * f, beam[2] * f});

  // Reciprocal basis: deformed by the cell shifts, then turned.
  DMat3 rot{};
  if (smallrot({s[2], s[3], s[4]}, rot) != 0) return -1.0;
  const int32_t nc = std::clamp(ncell, 0, kMaxCellParameters);
  for (int32_t j = 0; j < 3; ++j) {
    DVec3 col = get3(current, RefvecLayout::bstar + 3 * j);
    for (int32_t c = 0; c < nc; ++c)
      col = add_scaled(col, s[kFirstCellEntry + c], column(prep.daa[3 + c], j));
    put3(proposed, RefvecLayout::bstar + 3 * j, matvec(rot, col));
  }

  // Detector origin along the detector axes.
  DVec3 d0 = get3(current, RefvecLayout::d0);
  for (int32_t j = 0; j < 3; ++j)
    d0 = add_scaled(d0, s[kFirstShiftEntry + j], get3(current, RefvecLayout::ed + 3 * j));
  put3(proposed, RefvecLayout::d0, d0);
  return g;
}

double refshft2(int32_t nseg, std::span<const int32_t> segparm, std::span<const double> current,
                std::span<double> proposed, std::span<double> a, std::span<double> rhs) {
  const RefvecLayout lay{nseg};
  double m = 0.0;
  const DVec3 d0 = get3(current, RefvecLayout::d0);
  for (int32_t k = 0; k < nseg; ++k) {
    const auto map =
        segparm.subspan(static_cast<std::size_t>(kSegmentEntries) * k, kSegmentEntries);
    const int32_t n = count_free(map, "REFSHFT2");
    if (n == 0) continue;
    std::array<double, kSegmentEntries> s{};
    solve_scaled(map, n, 1.0 + static_cast<double>(0.001f),
                 a.subspan(packed_size(kSegmentEntries) * k),
                 rhs.subspan(static_cast<std::size_t>(kSegmentEntries) * k), s);

    const DVec3 ok = get3(current, lay.seg_offset(k));
    DVec3 delta{0.0, 0.0, 0.0};
    for (int32_t j = 0; j < 3; ++j)
      delta = add_scaled(delta, s[j], get3(current, RefvecLayout::ed + 3 * j));
    put3(proposed, lay.seg_offset(k), add_scaled(ok, 1.0, delta));
    const DVec3 dk = add_scaled(d0, 1.0, ok);
    const double dd = dot(dk, dk);
    if (!(dd > 0.0)) return -1.0;
    m = std::max(m, dot(delta, delta) / dd);

    const DVec3 v{s[3], s[4], s[5]};
    DMat3 rot{};
    if (smallrot(v, rot) != 0) return -1.0;
    put33(proposed, lay.seg_axes(k), matmul(rot, get33(current, lay.seg_axes(k))));
    m = std::max(m, dot(v, v));
  }
  return std::sqrt(m);
}

}  // namespace zirp
