// The indexing routines called from several threads at once, each with its
// own scratch storage, give what they give one after another: listings,
// bases and triples alike.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "indexing/cluster_basis.hpp"
#include "indexing/difference_vectors.hpp"
#include "indexing/index_assignment.hpp"
#include "indexing/local_indexing.hpp"
#include "indexing/subtree_merge.hpp"
#include "lattice_fixture.hpp"
#include "lib/unit_cell.hpp"

namespace zirp {
namespace {

// What one run leaves behind. The defaulted comparison is exact, floats included, so a difference
// in the last bit counts, and a NaN would make even identical runs unequal.
struct Outcome {
  std::string listing;
  Mat3 basis{};
  std::vector<Hkl> local, final;
  int32_t status = 0;
  bool operator==(const Outcome&) const = default;
};

// The unknown-cell road through every routine for image `k`.
Outcome index_image(int k, DifvecWork& work) {
  test::Crystal xt;
  // Cell, rotation and seed all depend on k, so a result that strayed from one image into another
  // would show: k = 0 has a = 44 and 23 degrees, k = 3 has a = 47 and 116 degrees.
  xt.cell = {44.0 + k, 52, 61, 90, 98, 90};
  xt.rot = test::rotation({0.3 * k, 1.0, -0.2}, 23.0 + 31.0 * k);
  const test::Detector det;
  test::StillOptions opt;
  opt.shell = 0.0013;
  opt.seed = static_cast<unsigned>(k + 1);
  const auto spots = test::simulate_still(xt, det, opt);
  const std::vector<Vec3> v = test::spot_vectors(spots);
  const float w = static_cast<float>(det.pixel_reciprocal());
  // Room for 30 clusters, the same limit that difvec is given below.
  std::vector<Vec3> xc(30);
  std::vector<float> fr(30);
  // In grid steps of half a pixel, the minimum separation is 14 and the radius 6.
  const int32_t ncl = difvec(v, 0.5f * w, 7 * w, 3 * w, 30, work, xc, fr);
  const std::span<const Vec3> cx(xc.data(), static_cast<size_t>(ncl));
  const std::span<const float> cw(fr.data(), static_cast<size_t>(ncl));
  Outcome o;
  ClusterBasis b = xbasis(4, 4, 0.05f, 7 * w, cx, cw);
  mergtree(o.listing, 0.05f, 4, 0.7f, 7 * w, 0.2f, cx, cw, b.basis);
  o.local.resize(v.size());
  idxtree(o.listing, false, 0.05f, 4, 0.7f, v, {0, 0, 1}, b.basis, o.local);
  o.basis = b.basis;

  SegmentLab sl;
  sl.edl = identity3<float>();
  sl.orgxl = static_cast<float>(det.orgx);
  sl.orgyl = static_cast<float>(det.orgy);
  sl.fl = static_cast<float>(det.dist);
  const OrientedCell oc = urcell(1, b.basis);
  std::vector<int16_t> seg(spots.size(), 1);
  std::vector<float> x, y;
  for (const auto& s : spots) {
    x.push_back(static_cast<float>(s.x));
    y.push_back(static_cast<float>(s.y));
  }
  o.final.resize(spots.size());
  const float px = static_cast<float>(det.pixel);
  o.status = indix(0.5f, 0, px, px, std::vector<SegmentLab>{sl}, {0, 0, 1}, oc.cell, oc.u,
                   IndixSpots{seg, x, y, o.final})
                 .status;
  return o;
}

TEST(Concurrency, ThreadsGiveTheSerialResults) {
  const int n = 4;
  // Sized before any thread starts: each thread writes only its own element and nothing
  // reallocates, so no lock is needed.
  std::vector<Outcome> serial(n), parallel(n);
  // Reused from image to image, whereas each thread starts with fresh storage; leftovers that
  // mattered would also break the equality.
  DifvecWork one;
  for (int k = 0; k < n; ++k) serial[k] = index_image(k, one);
  std::vector<std::thread> threads;
  for (int k = 0; k < n; ++k)
    threads.emplace_back([k, &parallel] {
      DifvecWork own;
      parallel[k] = index_image(k, own);
    });
  for (auto& t : threads) t.join();
  for (int k = 0; k < n; ++k) {
    // Two empty outcomes would compare equal, so the serial run must first have got somewhere.
    EXPECT_GT(serial[k].status, 100) << k;
    EXPECT_TRUE(serial[k] == parallel[k]) << k;
  }
}

}  // namespace
}  // namespace zirp
