// Initial scale factors (see initial_scaling.hpp).
#include "scaling/initial_scaling.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "scaling/engine_listing.hpp"
#include "scaling/engine_messages.hpp"

namespace zirp {
namespace {

// The pairs of one image: its usable observations summed per unique
// reflection, in increasing reflection order. `work` is scratch space.
void image_pairs(const ImageParameters& im, int32_t position, std::span<const ObservationRecord> rec,
                 std::span<const int32_t> chosen, int32_t nslot, std::vector<uint64_t>& work,
                 std::vector<LogPair>& pairs) {
  // Only the scratch vector is emptied, which keeps its capacity for the next image. The pairs are
  // appended, so they stay grouped by image in list order.
  work.clear();
  const int32_t first = im.obs_offset;
  for (int32_t o = first; o < first + im.obs_count; ++o) {
    const ObservationRecord& r = rec[static_cast<size_t>(o)];
    const int32_t u = chosen[static_cast<size_t>(o)];
    const float dx = r.XCAL - r.XOBS, dy = r.YCAL - r.YOBS;
    // An observation counts only with positive intensity, sigma and Q and a calculated position
    // within 10 of the observed one: dx = 6, dy = 8 gives 100 and just passes. The range check on
    // u also protects the count table in prepscal. The sort key has u in its upper 32 bits and the
    // offset within the image in its lower 32.
    if (r.IOBS > 0.0f && r.SIGMA > 0.0f && r.Q > 0.0f && dx * dx + dy * dy <= 100.0f && u > 0 &&
        u <= nslot)
      work.push_back(static_cast<uint64_t>(u) << 32 | static_cast<uint32_t>(o - first));
  }
  // Sorted by reflection, and within one by observation order.
  std::sort(work.begin(), work.end());
  // The outer loop has no increment of its own; the inner loop moves i past all keys of one
  // reflection, so each reflection gives at most one pair per image.
  for (size_t i = 0; i < work.size();) {
    const auto u = static_cast<int32_t>(work[i] >> 32);
    double si = 0.0, ss = 0.0, sq = 0.0;
    for (; i < work.size() && static_cast<int32_t>(work[i] >> 32) == u; ++i) {
      const ObservationRecord& r = rec[static_cast<size_t>(first) + (work[i] & 0xffffffffu)];
      si += r.IOBS;
      ss += static_cast<double>(r.SIGMA) * r.SIGMA;
      sq += r.Q;
    }
    // Guards the divisions and the logarithm below.
    if (si > 0.0 && ss > 0.0 && sq > 0.0) {
      // Intensities 100 and 200 with sigmas 6 and 8 and Q 0.5 and 1.0 give si = 300, ss = 100, sq
      // = 1.5, hence R = 200, S = 6.67, y = ln 200 = 5.30 and w = 30 * 30 = 900.
      const double R = si / sq, S = std::sqrt(ss) / sq;
      pairs.push_back({u, position, static_cast<float>(std::log(R)), static_cast<float>((R / S) * (R / S))});
    }
  }
}

// Union-find over list positions and reflections; every set's root is its
// smallest member, so an image's root is the smallest list position of
// its subset (reflections come after all images).
class SmallestRoot {
 public:
  explicit SmallestRoot(size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }
  // Each step points x at its grandparent, which shortens the path for later calls. Parents are
  // never larger than their children, and this keeps it so.
  int32_t find(int32_t x) {
    while (parent_[static_cast<size_t>(x)] != x) {
      int32_t& p = parent_[static_cast<size_t>(x)];
      p = parent_[static_cast<size_t>(p)];
      x = p;
    }
    return x;
  }
  void unite(int32_t a, int32_t b) {
    // The larger root is hung under the smaller, which is what makes the root the smallest member;
    // equal roots need no change.
    a = find(a);
    b = find(b);
    if (a < b) parent_[static_cast<size_t>(b)] = a;
    if (b < a) parent_[static_cast<size_t>(a)] = b;
  }

 private:
  std::vector<int32_t> parent_;
};

}  // namespace

// Minimises the sum of w (y - K - G)^2. The u and image of every pair must lie in 0..nu-1 and
// 0..nimg-1, as they are used as subscripts unchecked.
double logscale(int32_t nu, int32_t nimg, std::span<const LogPair> pairs, std::span<double> G,
                std::span<double> K) {
  const size_t nr = static_cast<size_t>(nu), ni = static_cast<size_t>(nimg);
  // Weight sums, their reciprocals (0 for a sum of 0) and weighted means
  // of y.
  std::vector<double> wg(nr, 0.0), wk(ni, 0.0), yk(ni, 0.0);
  std::fill(G.begin(), G.begin() + static_cast<ptrdiff_t>(nr), 0.0);
  for (const LogPair& p : pairs) {
    wg[static_cast<size_t>(p.u)] += p.w;
    wk[static_cast<size_t>(p.image)] += p.w;
    G[static_cast<size_t>(p.u)] += static_cast<double>(p.w) * p.y;
    yk[static_cast<size_t>(p.image)] += static_cast<double>(p.w) * p.y;
  }
  const auto reciprocal = [](double w) { return w != 0.0 ? 1.0 / w : 0.0; };
  std::vector<double> rwg(nr), rwk(ni);
  std::transform(wg.begin(), wg.end(), rwg.begin(), reciprocal);
  std::transform(wk.begin(), wk.end(), rwk.begin(), reciprocal);
  // With K at 0 the best G is the weighted mean of y. The cycles keep G at the weighted mean of y
  // - K from here on.
  for (size_t u = 0; u < nr; ++u) G[u] *= rwg[u];
  for (size_t i = 0; i < ni; ++i) {
    yk[i] *= rwk[i];
    K[i] = 0.0;
  }

  std::vector<double> dk(ni), dg(nr);
  double shift = 0.0;
  for (int32_t cycle = 1; cycle <= 300; ++cycle) {
    std::fill(dk.begin(), dk.end(), 0.0);
    for (const LogPair& p : pairs) dk[static_cast<size_t>(p.image)] += p.w * G[static_cast<size_t>(p.u)];
    double largest = 0.0;
    for (size_t i = 0; i < ni; ++i) {
      // The shift that would bring K to the weighted mean of y - G with G held fixed. An image
      // without pairs has zero weight and stays at K = 0.
      dk[i] = yk[i] - dk[i] * rwk[i] - K[i];
      largest = std::max(largest, std::fabs(dk[i]));
    }
    std::fill(dg.begin(), dg.end(), 0.0);
    for (const LogPair& p : pairs) dg[static_cast<size_t>(p.u)] += p.w * dk[static_cast<size_t>(p.image)];
    // A = sum over pairs of w dG^2 and B = sum of w dK^2, taken per
    // reflection and per image with their weight sums.
    double a = 0.0, b = 0.0;
    for (size_t u = 0; u < nr; ++u) {
      // The answer of G to the shift of K: minus the weighted mean of dK over the reflection's
      // pairs. This is what keeps G at its best value for the new K.
      dg[u] *= -rwg[u];
      a += wg[u] * dg[u] * dg[u];
    }
    for (size_t i = 0; i < ni; ++i) b += wk[i] * dk[i] * dk[i];
    // The step length that minimises the sum along the direction (dK, dG). Since a is a sum over
    // squared means it cannot exceed b apart from rounding; a / b = 0.5 gives f = 2. The test
    // avoids a division by zero when a equals b.
    const double f = b > a ? 1.0 / (1.0 - a / b) : 1.0;
    for (size_t i = 0; i < ni; ++i) K[i] += f * dk[i];
    for (size_t u = 0; u < nr; ++u) G[u] += f * dg[u];
    shift = f * largest;
    // K is a logarithm, so this limit means a change of about 0.005 percent in any scale factor.
    // After 300 cycles the last shift is returned even if it is larger.
    if (shift < 0.00005) break;
  }
  return shift;
}

InitialScaling prepscal(std::span<const int32_t> list, std::span<const ImageParameters> images,
                        std::span<const ObservationRecord> rec, std::span<const int32_t> chosen,
                        int32_t nslot) {
  InitialScaling out;
  const size_t n = list.size();
  // The early returns below leave these zeros and an empty list of subsets, and
  // initial_scale_factors then excludes every image with factor 0.
  out.factor.assign(n, 0.0f);
  if (n == 1) {
    out.factor[0] = 1.0f;
    out.subset_sizes = {1};
  }
  if (n <= 1) return out;

  // Pairs of every listed image, in list order.
  std::vector<LogPair> pairs;
  size_t observations = 0;
  for (const int32_t i : list) observations += static_cast<size_t>(images[static_cast<size_t>(i)].obs_count);
  if (observations == 0) return out;
  pairs.reserve(observations);
  std::vector<uint64_t> work;
  for (size_t p = 0; p < n; ++p)
    image_pairs(images[static_cast<size_t>(list[p])], static_cast<int32_t>(p), rec, chosen, nslot, work,
                pairs);

  // Only reflections measured on two images or more; renumbered 0..NU-1 in
  // the order of first appearance.
  std::vector<int32_t> count(static_cast<size_t>(nslot) + 1, 0);
  // An image has at most one pair per reflection, so this counts images, not observations.
  for (const LogPair& p : pairs) ++count[static_cast<size_t>(p.u)];
  size_t kept = 0;
  for (size_t j = 0; j < pairs.size(); ++j)
    if (count[static_cast<size_t>(pairs[j].u)] >= 2) pairs[kept++] = pairs[j];
  pairs.resize(kept);
  // A reflection's count becomes minus its new number at its first pair.
  int32_t nu = 0;
  // For reflections 7, 12, 7 the first pair sets count[7] to -1 and gets u = 0, the second sets
  // count[12] to -2 and gets u = 1, and the third finds -1 and gets u = 0 again.
  for (LogPair& p : pairs) {
    int32_t& c = count[static_cast<size_t>(p.u)];
    if (c > 0) c = -(++nu);
    p.u = -c - 1;
  }
  out.pairs_used = static_cast<int32_t>(kept);
  if (kept < 4) return out;

  std::vector<double> G(static_cast<size_t>(nu)), K(n);
  out.max_shift = static_cast<float>(logscale(nu, static_cast<int32_t>(n), pairs, G, K));

  // Connected subsets, labelled by their smallest list position.
  SmallestRoot sets(n + static_cast<size_t>(nu));
  // Reflection nodes follow the n image nodes: with n = 5, reflection 2 is node 7.
  for (const LogPair& p : pairs) sets.unite(p.image, static_cast<int32_t>(n) + p.u);
  std::vector<int32_t> label(n), size(n, 0);
  for (size_t p = 0; p < n; ++p) {
    label[p] = sets.find(static_cast<int32_t>(p));
    ++size[static_cast<size_t>(label[p])];
  }
  std::vector<int32_t> roots;
  for (size_t p = 0; p < n; ++p)
    if (label[p] == static_cast<int32_t>(p)) roots.push_back(static_cast<int32_t>(p));
  // The stable sort lets the subset with the smallest list position come first among equal sizes,
  // so the choice of the main subset is reproducible.
  std::stable_sort(roots.begin(), roots.end(), [&](int32_t a, int32_t b) {
    return size[static_cast<size_t>(a)] > size[static_cast<size_t>(b)];
  });
  for (const int32_t r : roots) out.subset_sizes.push_back(size[static_cast<size_t>(r)]);

  // Each subset's weighted mean of K brought to 0.
  std::vector<double> sw(n, 0.0), swk(n, 0.0);
  for (const LogPair& p : pairs) {
    const size_t l = static_cast<size_t>(label[static_cast<size_t>(p.image)]);
    sw[l] += p.w;
    swk[l] += p.w * K[static_cast<size_t>(p.image)];
  }
  for (size_t p = 0; p < n; ++p) {
    const size_t l = static_cast<size_t>(label[p]);
    // The fit leaves a free constant in the K of each subset, since adding it to K and taking it
    // from G changes nothing. An image without pairs has no weight and keeps K = 0.
    if (sw[l] > 0.0) K[p] -= swk[l] / sw[l];
    float f = std::fabs(K[p]) < 30.0 ? static_cast<float>(std::exp(K[p])) : -1.0f;
    // The sign marks membership: outside the largest subset a factor of 1.2 becomes -1.2.
    if (f > 0.0f && label[p] != roots.front()) f = -f;
    out.factor[p] = f;
  }
  return out;
}

void initial_scale_factors(ScalingJob& job, std::span<const int32_t> chosen) {
  std::vector<int32_t> list;
  for (size_t i = 0; i < job.alt.size(); ++i)
    if (job.alt[i].CHOICE > 0) list.push_back(static_cast<int32_t>(i));
  const InitialScaling s = prepscal(list, job.images, job.obs.records, chosen, job.keys.NSLOT);
  const Lines summary = scaling_summary(static_cast<int32_t>(list.size()), s.pairs_used, s.outliers,
                                        s.max_shift, s.subset_sizes);
  // Written before the test for an empty list, so the summary appears even when the process then
  // ends.
  for (const std::string& l : summary) job.listing.line(l);
  for (const std::string& l : summary) out_line(l);
  if (list.empty()) engine_error(job.listing, "AMBIGUOUS UNIT CELL SETTINGS FOR ALL DATA");
  for (size_t p = 0; p < list.size(); ++p) {
    const size_t i = static_cast<size_t>(list[p]);
    // The product is stored for excluded images as well, so after this loop CHOICE tells which
    // SCALE values are usable.
    job.images[i].DIFPARM[DifparmLayout::scale] *= s.factor[p];
    if (s.factor[p] <= 0.0f) job.alt[i].CHOICE = 0;
  }
}

}  // namespace zirp
