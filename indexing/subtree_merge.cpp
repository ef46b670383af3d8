// Merging of cluster subtrees (see subtree_merge.hpp).
#include "indexing/subtree_merge.hpp"

#include <array>
#include <cfloat>
#include <cmath>
#include <vector>

#include "indexing/cluster_basis.hpp"
#include "indexing/spanning_tree.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"

namespace zirp {
namespace {

constexpr int kRanks = 10;     // subtrees taken into account
constexpr int kListed = 5;     // subtrees listed
// Handed to reduce3 as its index error; the caller's err serves the spanning forest instead.
constexpr float kMergeErr = 0.2f;
constexpr int32_t kMergeCycles = 3;

// What the ranks 1..10 hold (index r - 1).
struct Ranks {
  std::array<int32_t, kRanks> nodes{};
  std::array<float, kRanks> wg{};
  std::array<Vec3, kRanks> hkl{};  // mean local triple
  std::array<Vec3, kRanks> org{};  // mean cluster vector
};

// Inverts f.order into a rank per subtree number, then sums the nodes of the first ten ranks.
// rank[i] is 1-based and may exceed kRanks, so callers must test it before indexing the arrays.
Ranks rank_sums(const SpanningForest& f, std::span<const Vec3> x, std::span<const float> w,
                std::vector<int>& rank) {
  Ranks r;
  std::vector<int> rank_of(static_cast<size_t>(f.nsub) + 1, kRanks + 1);
  for (int32_t k = 0; k < f.nsub; ++k) rank_of[f.order[k]] = k + 1;
  rank.assign(x.size(), kRanks + 1);
  for (size_t i = 0; i < x.size(); ++i) {
    const int rk = rank_of[f.subtree[i]];
    rank[i] = rk;
    if (rk > kRanks) continue;
    const int a = rk - 1;
    ++r.nodes[a];
    r.wg[a] += w[i];
    for (int c = 0; c < 3; ++c) {
      r.hkl[a][c] += static_cast<float>(f.hkl[i][c]);
      r.org[a][c] += x[i][c];
    }
  }
  for (int a = 0; a < kRanks; ++a) {
    // For one node the sum is already the mean, and empty ranks must not divide by zero.
    if (r.nodes[a] <= 1) continue;
    const float cnt = static_cast<float>(r.nodes[a]);
    for (int c = 0; c < 3; ++c) {
      r.hkl[a][c] /= cnt;
      r.org[a][c] /= cnt;
    }
  }
  return r;
}

Vec3 sub3(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 add3(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 scale3(float s, const Vec3& a) { return {s * a[0], s * a[1], s * a[2]}; }
float len3(const Vec3& a) { return std::sqrt(dot(a, a)); }

const fmt::Format& header_format() {
  static const fmt::Format f(
      "(/,' ***** RESULTS FROM LOCAL INDEXING OF ',I6,' DIFFERENCE VECTOR CLUSTERS *****',/,"
      "' MAXIMUM MAGNITUDE OF INDEX DIFFERENCES ALLOWED',I5,/,"
      "' MAXIMUM ALLOWED DEVIATION FROM INTEGRAL INDICES',F10.3,/,"
      "' MIMINUM QUALITY OF INDICES FOR EACH CLUSTER IN A SUBTREE',F8.2,/,"
      "' NUMBER OF CLUSTER SUBTREES ',I6,/,' MERGE_TREE= ',F8.2,/,"
      "' merged subtrees are marked by *',/,"
      "' NODES              number of nodes belonging to subtree',/,"
      "' DIFF_VEC           number of difference vectors in subtree',/,"
      "' ORIGIN_INDICES     fractional indices of tree origin',/,"
      "' ORIGIN_COORDINATES reciprocal space coordinates of tree origin',/,"
      "' LENGTH             length of tree origin vector (1/A)',/,/,"
      "' SUBTREE  NODES   DIFF_VEC   ORIGIN_INDICES',"
      "'        ORIGIN_COORDINATES         LENGTH')");
  return f;
}

const fmt::Format& line_format() {
  static const fmt::Format f("(1X,A2,I3,I9,I11,3F6.2,1X,3F10.6,F10.6)");
  return f;
}

const fmt::Format& warning_format() {
  static const fmt::Format f(
      "(/,' !!! WARNING !!! some subtrees were not merged. Input parameter SEPMIN= too large ?')");
  return f;
}

}  // namespace

// Each return before the last line leaves basis as it came, and those ahead of the table also
// leave the listing untouched. x and w run in parallel.
void mergtree(std::string& listing, float err, int32_t imax, float qual, float dmin, float merge,
              std::span<const Vec3> x, std::span<const float> w, Mat3& basis) {
  if (invers(basis).det == 0.0f) return;
  const SpanningForest f = stree(err, imax, qual, basis, x);
  const int32_t nc = static_cast<int32_t>(x.size());
  // stree gives nsub -1 for fewer than two clusters, imax below 1 or a determinant that is not
  // positive, so such input ends the program here.
  if (f.nsub < 1 || f.nsub > nc) fatal_error("ASSERTION #1 IN \"MERGTREE\"");

  std::vector<int> rank;
  const Ranks r = rank_sums(f, x, w, rank);
  if (!(r.nodes[0] > 2) || !(r.wg[0] > 0.0f)) return;
  // With merge 0.1 and a largest subtree of weight 500, a subtree must exceed 50 to count as
  // strong.
  const float thresh = merge * r.wg[0];

  // Refit of the basis to the strong subtrees (about their own means).
  Mat3 s{}, p{};
  // Taking deviations from each subtree's own means cancels its unknown origin, so subtrees with
  // different origins can share one fit.
  for (size_t i = 0; i < x.size(); ++i) {
    const int a = rank[i] - 1;
    // The rank test must come first, since a indexes arrays of ten entries. Subtrees of one or two
    // nodes are left out of the fit.
    if (a >= kRanks || !(r.wg[a] > thresh) || r.nodes[a] <= 2) continue;
    Vec3 dh;
    for (int c = 0; c < 3; ++c) dh[c] = static_cast<float>(f.hkl[i][c]) - r.hkl[a][c];
    const Vec3 dx = sub3(x[i], r.org[a]);
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) {
        // Normal equations for dx = m * dh, stored by columns: s sums dh dh^T and p sums dh dx^T.
        s[k + 3 * j] += dh[k] * dh[j];
        p[k + 3 * j] += dh[k] * dx[j];
      }
  }
  const Inverse3 si = invers(s);
  // Index deviations lying near a plane or line give a tiny determinant and cannot fix three axes;
  // NaN is turned away too.
  if (!(std::fabs(si.det) >= 0.1f)) return;
  const Mat3 sp = matmul(si.b, p);
  Mat3 m{};
  // Solving s * X = p yields the transpose of the wanted basis, so it is turned back here.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i + 3 * j] = sp[j + 3 * i];
  const Inverse3 mi = invers(m);
  if (mi.det == 0.0f) return;
  const Mat3& rinv = mi.b;

  // Index origins of the subtrees relative to that of the largest.
  std::array<Vec3, kRanks> o{}, g{}, phi{};
  std::array<float, kRanks> len{};
  // The vector that belongs to triple (0, 0, 0) of this subtree in the refitted basis.
  for (int a = 0; a < kRanks; ++a) o[a] = sub3(r.org[a], matvec(m, r.hkl[a]));
  for (int a = 0; a < kRanks; ++a) {
    const Vec3 fr = matvec(rinv, sub3(o[a], o[0]));
    // Whole lattice steps are dropped, leaving each component within half an index: 1.48 becomes
    // 0.48, and 2.5 becomes -0.5. Rank 1 gets zero.
    for (int c = 0; c < 3; ++c) phi[a][c] = fr[c] - std::round(fr[c]);
    g[a] = matvec(m, phi[a]);
    len[a] = len3(g[a]);
  }

  // Marks: strong subtrees whose origin lies apart from that of the largest.
  const int ranks = std::min<int32_t>(f.nsub, kRanks);
  std::array<bool, kRanks> marked{};
  std::array<bool, kRanks> apart_too_near{};
  for (int a = 0; a < ranks; ++a) {
    // Rounded as in the DIFF_VEC column, so the mark agrees with the number printed; the refit
    // above used the unrounded weight.
    const float dv = static_cast<float>(nint(r.wg[a]));
    if (!(dv > thresh)) continue;
    // Rank 1 has length zero but is marked as the reference; the merging loop starts after it.
    if (len[a] >= dmin || a == 0) {
      marked[a] = true;
    } else {
      apart_too_near[a] = true;
    }
  }
  listing += header_format()(nc, imax, err, qual, f.nsub, merge);
  listing += '\n';
  bool not_merged = false;
  for (int a = 0; a < std::min<int32_t>(f.nsub, kListed); ++a) {
    // Ranks run by decreasing size, so no later one can have 3 nodes. A near origin beyond this
    // point raises no warning.
    if (r.nodes[a] < 3) break;
    not_merged = not_merged || apart_too_near[a];
    listing += line_format()(marked[a] ? " *" : "  ", a + 1, r.nodes[a], nint(r.wg[a]), phi[a],
                             g[a], len[a]);
    listing += '\n';
  }
  if (not_merged) {
    listing += warning_format()();
    listing += '\n';
  }

  // Origins of the marked subtrees, equal or opposite ones merged.
  std::vector<Vec3> pk;
  std::vector<float> wk;
  for (int a = 1; a < ranks; ++a) {
    if (!marked[a]) continue;
    // With no origin gathered yet, d stays at FLT_MAX and the new one counts as far from
    // everything.
    float d = FLT_MAX;
    size_t kbest = 0;
    float sbest = 1.0f;
    for (size_t k = 0; k < pk.size(); ++k)
      for (float sg : {1.0f, -1.0f}) {
        const float dist = len3(sub3(g[a], scale3(sg, pk[k])));
        if (dist < d) {
          d = dist;
          kbest = k;
          sbest = sg;
        }
      }
    // With len 0.05 and dmin 0.015, a distance of 0.02 adds a new origin, 0.012 drops this one,
    // and 0.008 averages it into the nearest.
    if (0.2f * len[a] <= d) {
      if (d > dmin) {
        pk.push_back(g[a]);
        wk.push_back(r.wg[a]);
      }
    } else {
      const float wsum = wk[kbest] + r.wg[a];
      if (wsum > 0.0f) {
        // Weighted mean after flipping g[a] to the stored sign: weights 30 and 10 count as 3/4 and
        // 1/4.
        pk[kbest] = scale3(1.0f / wsum,
                           add3(scale3(sbest * r.wg[a], g[a]), scale3(wk[kbest], pk[kbest])));
      }
      wk[kbest] = wsum;
    }
  }
  // No subtree is offset from the lattice, so there is no finer basis to build.
  if (pk.empty()) return;

  // The vector set: origins, origins against the axes, the axes.
  std::vector<Vec3> v;
  std::vector<float> wv;
  const std::array<Vec3, 3> axes{column(m, 0), column(m, 1), column(m, 2)};
  for (size_t k = 0; k < pk.size(); ++k) {
    v.push_back(pk[k]);
    wv.push_back(wk[k]);
  }
  // Each origin adds six differences, taken from both it and its opposite; two origins give 2 + 12
  // + 3 = 17 vectors in all. wv must grow together with v.
  for (size_t k = 0; k < pk.size(); ++k) {
    for (const Vec3& ax : axes) {
      v.push_back(sub3(pk[k], ax));
      wv.push_back(wk[k]);
    }
    for (const Vec3& ax : axes) {
      v.push_back(sub3(scale3(-1.0f, pk[k]), ax));
      wv.push_back(wk[k]);
    }
  }
  for (const Vec3& ax : axes) {
    v.push_back(ax);
    // The axes carry the weight of the largest subtree, which defined the lattice origin.
    wv.push_back(r.wg[0]);
  }
  const Reduce3Result red = reduce3(kMergeCycles, imax, kMergeErr, dmin, v, wv);
  // With a different ier the basis from the caller stays, not the refitted m.
  if (red.ier == 3) basis = red.m;
}

}  // namespace zirp

