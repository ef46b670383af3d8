// Spanning forest and local indices (see spanning_tree.hpp).
#include "indexing/spanning_tree.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <string>

#include "indexing/index_weight.hpp"
#include "lib/fatal.hpp"

namespace zirp {
namespace {

// Above the highest link cost of 10000, so the first link tried for a node replaces it under the
// <= test.
constexpr int32_t kNoLink = 32767;
// Node and subtree numbers and populations are kept as int16_t in the result. Each subtree keeps
// at least one node, so nsub stays within n and fits too.
constexpr int32_t kMaxNodes = 32767;

[[noreturn]] void assertion(int k) {
  fatal_error("ASSERTION #" + std::to_string(k) + " IN \"STREE\"");
}

struct Link {
  int32_t cost;   // 0 .. 10000
  float quality;  // 0 .. 1
  IndexWeight iw;
};

// The difference is child minus parent, so iw.h is what must be added to the parent's triple. A
// weight of 0.75 gives cost nint(0.25 * 10000) = 2500.
Link link(const Mat3& binv, float e, int32_t m, const Vec3& child, const Vec3& parent) {
  const Vec3 diff{child[0] - parent[0], child[1] - parent[1], child[2] - parent[2]};
  const IndexWeight iw = widx(m, e, kUnitAxisWeights, matvec(binv, diff));
  return {nint((1.0f - iw.weight) * 10000.0f), iw.weight, iw};
}

using Wide = std::array<int64_t, 3>;

}  // namespace

SpanningForest stree(float e, int32_t m, float q, const Mat3& b, std::span<const Vec3> nodes) {
  SpanningForest f;
  const int32_t n = static_cast<int32_t>(std::min<size_t>(nodes.size(), INT32_MAX));
  if (m < 1 || n > kMaxNodes || n < 2) return f;
  const Inverse3 inv = invers(b);
  // Written as a negation so that a NaN determinant is refused as well.
  if (!(inv.det > 0.0f)) return f;
  const Mat3& binv = inv.b;

  // Prim's algorithm from the last node; order[] ends in joining order.
  std::vector<int32_t> cost(n, kNoLink), parent(n, -1), order(n);
  for (int32_t i = 0; i < n; ++i) order[i] = i;
  // From here on order[0 .. pos - 1] holds the joined nodes and the rest those still outside; the
  // swap makes the last node the root.
  std::swap(order[0], order[n - 1]);
  int32_t last = n - 1;
  for (int32_t pos = 1; pos < n; ++pos) {
    int32_t best = INT32_MAX, at = -1;
    for (int32_t p = pos; p < n; ++p) {
      const int32_t node = order[p];
      // Earlier joined nodes are already accounted for in cost[], so comparing with the newest one
      // is enough and the work stays quadratic.
      const int32_t c = link(binv, e, m, nodes[node], nodes[last]).cost;
      // With <=, a tie moves the link to the node that joined most recently; this decides the
      // tree's shape and thus the triples.
      if (c <= cost[node]) {
        cost[node] = c;
        parent[node] = last;
      }
      if (cost[node] < best) {
        best = cost[node];
        at = p;
      }
    }
    if (at < 0) assertion(1);
    std::swap(order[pos], order[at]);
    last = order[pos];
  }

  // Local triples (wide) and subtrees, in joining order.
  std::vector<Wide> hkl(n, Wide{0, 0, 0});
  std::vector<int32_t> sub(n, 0);
  sub[n - 1] = 1;
  int32_t nsub = 1;
  for (int32_t pos = 1; pos < n; ++pos) {
    // A parent joins before its children, so its triple and subtree are already set here.
    const int32_t node = order[pos];
    const int32_t par = parent[node];
    if (par < 0 || sub[par] == 0) assertion(2);
    const Link l = link(binv, e, m, nodes[node], nodes[par]);
    if (l.iw.valid && l.quality > q) {
      sub[node] = sub[par];
      for (int i = 0; i < 3; ++i) hkl[node][i] = hkl[par][i] + l.iw.h[i];
    } else {
      // A new subtree; a link without index difference starts it afresh.
      sub[node] = ++nsub;
      // The offset carried over from the parent's subtree is common to all that follows in this
      // one, and the shift below takes it out.
      if (l.iw.valid) {
        for (int i = 0; i < 3; ++i) hkl[node][i] = hkl[par][i] + l.iw.h[i];
      }
    }
  }

  // Origin of each subtree: the shift that best matches its vectors.
  std::vector<Vec3> vsum(nsub + 1, Vec3{0.0f, 0.0f, 0.0f});
  std::vector<Wide> hsum(nsub + 1, Wide{0, 0, 0});
  std::vector<int32_t> pop(nsub + 1, 0);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t s = sub[i];
    if (s < 1 || s > nsub) assertion(3);
    ++pop[s];
    for (int c = 0; c < 3; ++c) {
      vsum[s][c] += nodes[i][c];
      hsum[s][c] += hkl[i][c];
    }
  }
  std::vector<std::optional<Wide>> shift(nsub + 1);
  for (int32_t s = 1; s <= nsub; ++s) {
    if (pop[s] < 1) continue;
    // By linearity this is the sum of the members' fractional indices. With 2 members, a sum of
    // 7.9 and a triple sum of 2, d = 2.95 and the shift is 3.
    const Vec3 fv = matvec(binv, vsum[s]);
    Wide w{};
    bool ok = true;
    for (int c = 0; c < 3 && ok; ++c) {
      const float d = (fv[c] - static_cast<float>(hsum[s][c])) / static_cast<float>(pop[s]);
      const std::optional<int32_t> r = checked_nint(d);
      ok = r.has_value();
      if (ok) w[c] = *r;
    }
    // Without a shift, each node of the subtree ends up unindexed below.
    if (ok) shift[s] = w;
  }

  f.hkl.assign(n, Hkl{0, 0, 0});
  f.indexed.assign(n, 1);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t s = sub[i];
    std::optional<Hkl> h;
    if (shift[s])
      h = to_hkl(hkl[i][0] + (*shift[s])[0], hkl[i][1] + (*shift[s])[1], hkl[i][2] + (*shift[s])[2]);
    if (h) {
      f.hkl[i] = *h;
      continue;
    }
    // No 16-bit triple: unindexed, and alone in its subtree.
    f.indexed[i] = 0;
    if (pop[s] > 1) {
      --pop[s];
      // pop grows in step with nsub. shift need not grow, because the new number goes to node i
      // alone, which is done.
      sub[i] = ++nsub;
      pop.push_back(1);
    }
  }

  // Populations and their order.
  f.nsub = nsub;
  f.population.resize(nsub);
  f.order.resize(nsub);
  for (int32_t s = 1; s <= nsub; ++s) {
    if (pop[s] < 1 || pop[s] > n) assertion(5);
    f.population[s - 1] = static_cast<int16_t>(pop[s]);
    f.order[s - 1] = static_cast<int16_t>(s);
  }
  // The number breaks ties, so the order is fully determined: populations 3, 5, 5 give 2, 3, 1.
  std::sort(f.order.begin(), f.order.end(), [&f](int16_t a, int16_t b) {
    const int16_t pa = f.population[a - 1], pb = f.population[b - 1];
    return pa != pb ? pa > pb : a < b;
  });
  f.subtree.resize(n);
  for (int32_t i = 0; i < n; ++i) {
    if (sub[i] < 1 || sub[i] > nsub) assertion(4);
    f.subtree[i] = static_cast<int16_t>(sub[i]);
  }
  return f;
}

}  // namespace zirp
