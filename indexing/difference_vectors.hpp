// Difference-vector clusters of one image (difvec): the differences between
// the spot vectors gather around short reciprocal-lattice vectors. They are
// counted on a grid of step RGRID (1023 cells per axis, components within
// +-511 steps), every stored cell gets the sum of the counts within the
// neighbourhood radius r = nint(CLUSTER_RADIUS / RGRID) steps, the cells no
// neighbour exceeds are the density peaks (at most 512, greatest sum first,
// equal sums by increasing cell key), one of each opposite pair of peaks
// becomes a cluster, and each cluster is refined to the mean of the
// differences that fall within r of its peak. The result is sorted by
// frequency (the number of ordered spot pairs of the cluster) with no two
// clusters, nor one and the opposite of another, closer than 2r steps.
//
// Units: vectors, RGRID, SEPMIN and CLUSTER_RADIUS in 1/Angstrom; the
// frequencies are counts. Single precision, as the clusters are listed.
//
// At most LIMIT = (N - 2) / 2 cells are stored; a new cell found when LIMIT
// cells are stored is dropped (the first LIMIT cells in pair order stay).
// The cells are counted in a hash table sized for the image; their
// neighbourhood sums and peaks come from density_peaks, whose cost follows
// the spread of the differences rather than the radius in grid steps.
//
// The routine keeps no state: DifvecWork is the caller's scratch storage
// (one per thread), reused from image to image.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "lib/small_linalg.hpp"

namespace zirp {

// The table size n the indexing pipeline hands to difvec; it sets the most
// cells difvec keeps, LIMIT = (n - 2) / 2 (the cell table itself is sized
// for each image's spots).
inline constexpr int32_t kDifvecTableSize = 2000003;

// Largest neighbourhood radius in grid steps: 1022 sqrt(3) rounded up, so
// every offset between two cells of the grid already lies inside.
inline constexpr int64_t kDifvecMaxRadius = 1771;

class DifvecWork {
 public:
  // Scratch storage for at most LIMIT = (n - 2) / 2 cells.
  explicit DifvecWork(int32_t n = kDifvecTableSize);
  ~DifvecWork();
  DifvecWork(const DifvecWork&) = delete;
  DifvecWork& operator=(const DifvecWork&) = delete;
  int32_t limit() const { return limit_; }

  struct Scratch;
  Scratch& scratch() { return *scratch_; }

 private:
  int32_t limit_;
  std::unique_ptr<Scratch> scratch_;
};

// Clusters of the n = v.size() vectors into xc and freq (each of at least
// maxcl entries); returns their number NCL. Returns 0 at once, with xc and
// freq untouched, when rgrid <= 0, n < 2, maxcl < 1 or cluster_radius < 0.
// Otherwise entries NCL..maxcl-1 of xc and freq are zero on return.
int32_t difvec(std::span<const Vec3> v, float rgrid, float sepmin, float cluster_radius,
               int32_t maxcl, DifvecWork& work, std::span<Vec3> xc, std::span<float> freq);

}  // namespace zirp
