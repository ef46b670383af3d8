// Speed of the indexing routines on simulated still images (0.3-pixel
// noise, 10 % of the reflections dropped, 10 % false spots) of about 300
// and 1000 spots: milliseconds per image for the difference-vector
// clusters, the known-cell basis search over the default 1,000,000
// orientations (the table built once, timed apart), the unknown-cell basis
// search and subtree merge, the local indexing and the final index
// assignment; then the worst case of reduce3 (73 vectors) and the cost of
// one burger call. Each figure is the median over the images of the best
// of three passes.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "indexing/candidate_bases.hpp"
#include "indexing/cluster_basis.hpp"
#include "indexing/difference_vectors.hpp"
#include "indexing/index_assignment.hpp"
#include "indexing/known_cell_basis.hpp"
#include "indexing/local_indexing.hpp"
#include "indexing/subtree_merge.hpp"
#include "lib/reduced_cell.hpp"
#include "tests/indexing/lattice_fixture.hpp"

namespace {

using namespace zirp;
using Clock = std::chrono::steady_clock;

// Calls f reps times and returns the shortest wall-clock time in milliseconds. f must bear
// repeating: anything it writes through its captures is left as the last pass made it, so the
// lambdas below rebuild or copy their inputs on each pass.
template <class F>
double best_ms(F&& f, int reps = 3) {
  double best = 1e30;
  for (int r = 0; r < reps; ++r) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return best;
}

// Sorts its own copy, so the caller's vector keeps its image order. The vector must not be empty;
// five images give index 2, the true middle, and an even count would give the upper of the two
// middle values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

constexpr int32_t kSpaceGroup = 19;  // P212121
const Cell kCell{55, 65, 75, 90, 90, 90};

// A still of about `target` spots, the shell of the Ewald sphere scaled to it.
std::vector<test::SimSpot> still(const test::Crystal& xt, const test::Detector& det, int target,
                                 unsigned seed) {
  test::StillOptions o;
  o.seed = seed;
  // Starting guess only. The loop rescales it, and as the seed stays the same, the shell is the
  // one option that changes between rounds.
  o.shell = 1e-3;
  for (int it = 0; it < 8; ++it) {
    const auto s = test::simulate_still(xt, det, o);
    // The floor of 1 keeps an empty still from dividing by zero; the shell then grows by the full
    // target. Otherwise 240 spots for a target of 300 give 1.25 and widen the shell from 0.001 to
    // 0.00125.
    const double ratio = double(target) / double(std::max<size_t>(s.size(), 1));
    // Accepts a count within about 4 % of the target, which for 300 means 289 to 312 spots.
    if (std::fabs(ratio - 1.0) < 0.04) return s;
    o.shell *= ratio;
  }
  // Reached after eight misses: the last rescaled shell is used whatever count it gives.
  return test::simulate_still(xt, det, o);
}

struct Image {
  std::vector<test::SimSpot> spots;
  std::vector<Vec3> v;
  float rgrid = 0, sepmin = 0, radius = 0;
  Cell rcell{};
  Mat3 u{};
};

// One entry per image and stage, so the medians are taken over images, each entry being already
// the best of its passes.
struct Times {
  std::vector<double> difvec, ubasis, xbasis_merge, idxtree_known, idxtree_unknown, indix;
};

// Takes each image through the stages in order. The clusters of difvec feed both basis searches,
// and each basis then gets its own idxtree run. The table must hold valid candidates only, because
// ubasis is handed all of it.
void run_size(int target, std::span<const Mat3> table) {
  const test::Detector det;
  const float w = static_cast<float>(det.pixel_reciprocal());
  SegmentLab sl;
  sl.edl = identity3<float>();
  sl.orgxl = static_cast<float>(det.orgx);
  sl.orgyl = static_cast<float>(det.orgy);
  sl.fl = static_cast<float>(det.dist);
  const std::vector<SegmentLab> lab{sl};
  DifvecWork work;
  Times t;
  size_t nspots = 0;
  const int nimages = 5;
  for (int img = 0; img < nimages; ++img) {
    test::Crystal xt;
    for (int i = 0; i < 6; ++i) xt.cell[i] = kCell[i];
    // Axis and angle depend on the image number alone (17, 58, 99, 140 and 181 degrees), so a
    // rerun measures the same five orientations.
    xt.rot = test::rotation({std::sin(1.0 + img), std::cos(2.0 * img), 0.4}, 17.0 + 41.0 * img);
    Image im;
    im.spots = still(xt, det, target, 100 + img);
    im.v = test::spot_vectors(im.spots);
    nspots += im.spots.size();
    double sum = 0.0;
    for (size_t j = 0; j < im.v.size(); ++j)
      for (size_t k = j + 1; k < im.v.size(); ++k) {
        const double dx = im.v[j][0] - im.v[k][0], dy = im.v[j][1] - im.v[k][1], dz = im.v[j][2] - im.v[k][2];
        sum += std::sqrt(dx * dx + dy * dy + dz * dz);
      }
    const double n = double(im.v.size());
    // The sum runs over n(n-1)/2 pairs, so 2 sum / (n(n-1)) is the mean pair distance, and at
    // least two spots are needed. A mean of 0.511 gives a grid step of 0.001; half a reciprocal
    // pixel is the lower bound.
    im.rgrid = std::max(static_cast<float>(2.0 * sum / (n * (n - 1)) / 511.0), 0.5f * w);
    im.sepmin = 7.0f * w;
    im.radius = 3.0f * w;
    // Cell and orientation come from the simulated crystal, not from the searches, so indix is
    // timed with the true geometry even if a basis search fails.
    const OrientedCell oc = urcell(1, test::to_float(xt.reciprocal()));
    im.rcell = oc.cell;
    im.u = oc.u;

    // The room for 30 clusters must match the limit passed to difvec.
    std::vector<Vec3> xc(30);
    std::vector<float> fr(30);
    int32_t ncl = 0;
    t.difvec.push_back(best_ms([&] { ncl = difvec(im.v, im.rgrid, im.sepmin, im.radius, 30, work, xc, fr); }));
    // Just the first ncl entries were filled by difvec, so the spans stop there and keep the
    // unused tail out of the searches.
    const std::span<const Vec3> cx(xc.data(), static_cast<size_t>(ncl));
    const std::span<const float> cw(fr.data(), static_cast<size_t>(ncl));

    ClusterBasis known;
    t.ubasis.push_back(best_ms([&] { known = ubasis(0.1f, table, cx, cw); }));
    ClusterBasis unknown;
    t.xbasis_merge.push_back(best_ms([&] {
      std::string lp;
      // Each pass searches afresh, since mergtree is given unknown.basis to work on and a second
      // pass must not start from a merged basis.
      unknown = xbasis(4, 4, 0.05f, im.sepmin, cx, cw);
      // With no basis found the merge is skipped, and the time is then that of xbasis alone. The
      // fraction printed later is the one from xbasis.
      if (unknown.fraction > 0.0f) mergtree(lp, 0.05f, 4, 0.7f, im.sepmin, 0.2f, cx, cw, unknown.basis);
    }));

    std::vector<Hkl> hkl(im.v.size());
    int32_t m_known = 0, m_unknown = 0;
    t.idxtree_known.push_back(best_ms([&] {
      std::string lp;
      // The copy gives every pass the same starting basis and leaves known.basis untouched.
      Mat3 b = known.basis;
      m_known = idxtree(lp, true, 0.05f, 4, 0.7f, im.v, {0, 0, 1}, b, hkl).m;
    }));
    t.idxtree_unknown.push_back(best_ms([&] {
      std::string lp;
      Mat3 b = unknown.basis;
      // This run shares hkl with the known-cell run before it, so indix receives the array as the
      // unknown-cell run leaves it.
      m_unknown = idxtree(lp, false, 0.05f, 4, 0.7f, im.v, {0, 0, 1}, b, hkl).m;
    }));

    // Every spot is given segment 1, the single entry of lab.
    std::vector<int16_t> seg(im.spots.size(), 1);
    std::vector<float> x, y;
    for (const auto& s : im.spots) {
      x.push_back(static_cast<float>(s.x));
      y.push_back(static_cast<float>(s.y));
    }
    IndixResult ir;
    t.indix.push_back(best_ms([&] {
      ir = indix(0.3f, 0, static_cast<float>(det.pixel), static_cast<float>(det.pixel), lab, {0, 0, 1},
                 im.rcell, im.u, IndixSpots{seg, x, y, hkl});
    }));
    std::printf("  image %d: %zu spots, %d clusters, explained %.2f (known) %.2f (unknown), "
                "locally indexed %d / %d, indexed %d\n",
                img + 1, im.spots.size(), ncl, known.fraction, unknown.fraction, m_known, m_unknown,
                ir.status);
  }
  const double d = median(t.difvec), ub = median(t.ubasis), xm = median(t.xbasis_merge);
  const double ik = median(t.idxtree_known), iu = median(t.idxtree_unknown), ix = median(t.indix);
  std::printf("%zu spots per image (mean), ms per image:\n", nspots / nimages);
  std::printf("  difvec %8.2f\n  ubasis %8.2f   (%zu candidates)\n  xbasis+mergtree %8.2f\n", d, ub,
              table.size(), xm);
  std::printf("  idxtree %8.2f (known cell) %8.2f (unknown)\n  indix %8.2f\n", ik, iu, ix);
  // A sum of separate medians, which may come from different images, so it need not equal the
  // total of any one image.
  std::printf("  known cell: difvec + ubasis + idxtree + indix = %8.2f\n", d + ub + ik + ix);
  std::printf("  unknown cell: difvec + xbasis + mergtree + idxtree + indix = %8.2f\n\n", d + xm + iu + ix);
}

// The largest vector set of the subtree merge: ten origins, their six
// differences with the axes each, and the three axes (73 vectors).
void run_reduce3() {
  test::Crystal xt;
  for (int i = 0; i < 6; ++i) xt.cell[i] = kCell[i];
  xt.rot = test::rotation({0.3, 0.2, 0.9}, 33.0);
  // The columns of m are the reciprocal axes, so times(m, f) turns the fractional origins below
  // into vectors in the same frame.
  const test::M3 m = xt.reciprocal();
  const test::V3 phi[10] = {{0.5, 0, 0},     {0, 0.5, 0},     {0, 0, 0.5},     {0.5, 0.5, 0},
                            {0, 0.5, 0.5},   {0.5, 0, 0.5},   {0.5, 0.5, 0.5}, {1.0 / 3, 0, 0},
                            {0, 1.0 / 3, 0}, {0, 0, 1.0 / 3}};
  std::vector<Vec3> v;
  std::vector<float> wv;
  std::vector<test::V3> p;
  for (const auto& f : phi) p.push_back(test::times(m, f));
  for (const auto& q : p) {
    v.push_back(test::to_float(q));
    wv.push_back(20.0f);
  }
  // Adds q and -q less each axis: 10 origins x 2 signs x 3 axes = 60 vectors, which with the 10
  // origins and 3 axes make 73.
  for (const auto& q : p)
    for (int s : {1, -1})
      for (int a = 0; a < 3; ++a) {
        v.push_back(test::to_float(test::sub(test::mul(s, q), test::col(m, a))));
        wv.push_back(20.0f);
      }
  for (int a = 0; a < 3; ++a) {
    v.push_back(test::to_float(test::col(m, a)));
    // The axes weigh twenty times as much as an origin or a difference.
    wv.push_back(400.0f);
  }
  const float dmin = 0.007f;
  Reduce3Result r;
  const double ms = best_ms([&] { r = reduce3(3, 4, 0.2f, dmin, v, wv); }, 1);
  std::printf("reduce3 worst case: %zu vectors, %.0f ms (result %d)\n", v.size(), ms, r.ier);

  Mat3 out;
  const Mat3 rb = test::to_float(m);
  const int calls = 20000;
  // A pass times the whole loop, and the division by the number of calls comes afterwards: 40 ms
  // for 20000 calls is 2 us each.
  const double bms = best_ms([&] {
    for (int i = 0; i < calls; ++i) burger(0, rb, out);
  });
  std::printf("burger: %.1f us per call\n", 1000.0 * bms / calls);
}

}  // namespace

int main() {
  // Its size is the room setbases has for candidates. It must outlive cand, which only points into
  // it.
  std::vector<Mat3> table(1000000);
  CandidateBases cb;
  const double ms = best_ms([&] { cb = setbases(kSpaceGroup, kCell, table); }, 1);
  std::printf("setbases: %d candidates in %.0f ms (once per job)\n\n", cb.nbas, ms);
  // Cuts the table to the nbas candidates found, so ubasis does not search the unused rest.
  const std::span<const Mat3> cand(table.data(), static_cast<size_t>(cb.nbas));
  for (int target : {300, 1000}) run_size(target, cand);
  run_reduce3();
  return 0;
}
