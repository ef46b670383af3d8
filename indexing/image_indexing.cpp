// The indexing pipeline of one task (see image_indexing.hpp).
#include "indexing/image_indexing.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "indexing/cluster_basis.hpp"
#include "indexing/difference_vectors.hpp"
#include "indexing/indexed_geometry_refinement.hpp"
#include "indexing/index_assignment.hpp"
#include "indexing/known_cell_basis.hpp"
#include "indexing/local_indexing.hpp"
#include "indexing/subtree_merge.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/symmetry.hpp"
#include "lib/text_fields.hpp"
#include "lib/unit_cell.hpp"
#include "worker/parameter_file.hpp"

namespace zirp {
namespace {

// Takes the images of a task one at a time from measured spots to indexed spots and gathers the
// text of each in a listing, which is written before the next image starts. The trusted spots
// become scattering vectors, their differences are clustered, the clusters give a reduced
// reciprocal basis, and local indices on that basis start the refinement and the final assignment
// of the image's spots. ImageIndexer carries the intermediate results between these steps as
// members, so the steps must run in the order set by its index method: start supplies the beam and
// segment geometry, clusters the separation limit, reduced_basis the basis.
constexpr size_t kMaxKnownCellClusters = 30;
constexpr int32_t kXbasisCycles = 4;
constexpr int32_t kFewestLocallyIndexed = 3;

const fmt::Format& clusters_format() {
  // Being static, the format is built on the first call and reused for later images; the other
  // format functions here work the same way.
  static const fmt::Format f(
      "(/,1X,72('*'),/,' SPOT INDEXING FOR IMAGE  ',(A),/,1X,72('*'),/,/,"
      "' ***** DETERMINATION OF DIFFERENCE VECTOR CLUSTERS FROM',I6,' SPOTS ******',/,"
      "' histogram step size (1/A): given RGRID=',ES12.4,' used ',ES12.4,/,"
      "' CLUSTER_RADIUS=',F6.2,' (pixel) == ',ES12.4,' (1/A) ==',ES12.4,' (histogram steps)',/,"
      "' SEPMIN=',F6.2,' (pixel) == ',ES12.4,' (1/A) ==',ES12.4,' (histogram steps)',/,"
      "' NUMBER OF DIFFERENCE VECTOR CLUSTERS DETERMINED      ',I12)");
  return f;
}

const fmt::Format& basis_format() {
  static const fmt::Format f(
      "(' Fraction explained difference vectors ',F8.5,' (<0 :: error)',/,"
      "' Volume of reciprocal reduced cell ',ES12.3,/,"
      "' REDUCED CELL ',6F9.2,/,/,"
      "'      a       ',3F10.2,/,'      b       ',3F10.2,/,'      c       ',3F10.2,/,/,"
      "'   #  REC. DIFFERENCE VECTOR CLUSTER   FREQUENCY','      CLUSTER INDICES')");
  return f;
}

const fmt::Format& cluster_format() {
  static const fmt::Format f("(I5,1X,3F10.6,F10.0,3F9.2)");
  return f;
}

const fmt::Format& counts_format() {
  static const fmt::Format f(
      "(/,' NUMBER OF OBSERVED SPOTS                    ',I6,/,"
      "' NUMBER OF SPOTS IN TRUSTED DETECTOR REGIONS ',I6,/,"
      "' NUMBER OF INDEXED SPOTS                     ',I6,/)");
  return f;
}

const fmt::Format& accepted_format() {
  static const fmt::Format f("(' ACCEPTING IMAGE  ',(A))");
  return f;
}

const fmt::Format& excluded_format() {
  static const fmt::Format f(
      "(' EXCLUDING IMAGE  ',(A),/,"
      "'   The case of no indexed spots could be caused by large errors',/,"
      "'   in ZIRP.INP like the value for INCIDENT_BEAM_DIRECTION=, etc.',/,"
      "'   Increasing the value of  MAXIMUM_ERROR_OF_SPOT_POSITION=20.0',/,"
      "'   and repeating ZODUVA could lead to better parameter estimates.')");
  return f;
}

// Numbers 1 and 2 come from run_crystal, 3 and 4 from start, and 5 from the geometry after a
// successful refinement.
[[noreturn]] void assertion(int number) {
  internal_error(" !!! ERROR !!! ASSERT VIOLATION #" + std::to_string(number) +
                 " IN \"SPOTIDX\"");
}

void add(std::string& listing, const std::string& text) {
  listing += text;
  listing += '\n';
}

float length(const Vec3& v) { return std::sqrt(dot(v, v)); }

// The crystal system and centring of the run.
struct Crystal {
  int32_t space_group = 1;
  int32_t ics = 1;
  int32_t abstyp = 0;
  // While this is false, ridx is still the zero matrix, so test it before using ridx.
  bool known = false;
  Mat3 ridx{};  // IDX^-1 as reals
};

// A space group number below 1 means no known crystal: the defaults are returned and neither the
// symmetry nor known.idx is looked at.
Crystal run_crystal(const ZoduvaInput& in, const KnownCellBases& known) {
  Crystal c;
  if (in.SPACE_GROUP_NUMBER < 1) return c;
  std::array<int32_t, kRotationLength * kMaxProperRotations> rotations{};
  const SpaceGroupSymmetry s = xsymy(2, in.UNIT_CELL_CONSTANTS, in.SPACE_GROUP_NUMBER, rotations);
  if (s.ics < 1) assertion(1);
  Mat3 idx{};
  for (int i = 0; i < 9; ++i) idx[static_cast<size_t>(i)] = static_cast<float>(known.idx[static_cast<size_t>(i)]);
  const Inverse3 inv = invers(idx);
  // Written as a negation so that a NaN determinant stops the run too, along with zero and
  // negative ones.
  if (!(inv.det > 0.0f)) assertion(2);
  c.space_group = in.SPACE_GROUP_NUMBER;
  c.ics = s.ics;
  c.abstyp = s.abstyp;
  c.known = true;
  c.ridx = inv.b;
  return c;
}

// IDX (h, k, l), or (0, 0, 0) when it does not fit 16 bits.
Hkl conventional(const std::array<int32_t, 9>& idx, const Hkl& h) {
  // 64-bit sums, because a 32-bit matrix element times an index can exceed 32 bits. The matrix is
  // stored by columns: c[0] is idx[0] h + idx[3] k + idx[6] l.
  std::array<int64_t, 3> c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c[i] += int64_t{idx[static_cast<size_t>(i + 3 * j)]} * h[static_cast<size_t>(j)];
  // The zero triplet is also the mark of a spot without indices, so an index that does not fit
  // turns its spot into an unindexed one.
  return to_hkl(c[0], c[1], c[2]).value_or(Hkl{0, 0, 0});
}

// The working storage of one task, reused from image to image.
class ImageIndexer {
 public:
  // Members are initialised in the order of their declaration, so crystal_ and maxcl_ must stay
  // declared before what is built from them. A negative cluster maximum becomes 0, for which
  // difvec returns no clusters.
  ImageIndexer(const ZoduvaInput& in, const KnownCellBases& known)
      : in_(in),
        known_(known),
        crystal_(run_crystal(in, known)),
        maxcl_(static_cast<size_t>(std::max(in.MAXIMUM_NUMBER_OF_DIFFERENCE_VECTOR_CLUSTERS, 0))),
        xc_(maxcl_),
        freq_(maxcl_),
        lab_(static_cast<size_t>(std::max(in.detector.NSEG, 0))) {
    // These settings hold for the whole task; what changes from image to image is passed to
    // verfeinern separately.
    refine_.refine = in.REFINE_ZODUVA;
    refine_.space_group = crystal_.space_group;
    refine_.abstyp = crystal_.abstyp;
    refine_.ics = crystal_.ics;
    refine_.max_cell_axis_error = in.MAX_CELL_AXIS_ERROR;
    refine_.max_cell_angle_error = in.MAX_CELL_ANGLE_ERROR;
    refine_.max_spot_error = in.MAXIMUM_ERROR_OF_SPOT_POSITION;
    refine_.rotation = in.rotation;
    refine_.qx = in.detector.QX;
    refine_.qy = in.detector.QY;
    trusted_.x.reserve(kMaxTrustedSpots);
  }

  // Indexes one image; its listing piece into `listing`.
  void index(JobImage& image, JobSpots& spots, std::string& listing);

 private:
  void start(JobImage& image);
  int32_t clusters(const JobImage& image, std::string& listing);
  float reduced_basis(int32_t nclus, std::string& listing);
  void list_basis(float fraction, int32_t nclus, std::string& listing) const;
  void refine_and_assign(JobImage& image, JobSpots& spots, const Vec3& s0b, std::string& listing);

  // Both inputs are held by reference and must outlive the indexer.
  const ZoduvaInput& in_;
  const KnownCellBases& known_;
  const Crystal crystal_;
  IndexedRefinementSetup refine_;
  size_t maxcl_;
  // With the default table size of 2000003 this keeps at most 1000000 grid cells.
  DifvecWork work_;
  // Both arrays have maxcl_ entries, of which the first nclus belong to the current image. With
  // fewer than two trusted spots difvec leaves them untouched, so entries past nclus may be those
  // of an earlier image.
  std::vector<Vec3> xc_;
  std::vector<float> freq_;
  std::vector<SegmentLab> lab_;
  TrustedSpots trusted_;
  // Runs parallel to trusted_: hkl_[j] belongs to trusted spot j, and (0, 0, 0) means not indexed.
  std::vector<Hkl> hkl_;
  // The current image.
  float pixang_ = 0.0f;
  float wavelength_ = 0.0f;
  // Incident beam wave vector, of length 1/wavelength when set by start; refine_and_assign may
  // replace it for the rest of the image.
  Vec3 s0_{};
  Mat3 rbas_p1_{};
  float sepmin_ = 0.0f;  // 1/Angstrom
  float radius_ = 0.0f;
  float step_ = 0.0f;
};

// Step 1 and 2: the geometry of the image's row and its beam wave vector.
void ImageIndexer::start(JobImage& image) {
  // This value remains when too few spots are indexed locally, and accepted_image then rejects the
  // image.
  image.indexed = -1;
  image.trusted = -1;
  ImageGeometry& g = image.geometry;
  // An image whose refinement is not reached or fails keeps this zero basis in its row.
  g.basis = Mat3{};
  wavelength_ = g.wavelength;
  pixang_ = det2lab(in_.detector.QX, in_.detector.QY, g, lab_);
  if (!(wavelength_ > 0.0f) || !(pixang_ > 0.0f)) assertion(3);
  const float l = length(g.beam) * wavelength_;
  if (!(l > 0.0f)) assertion(4);
  // Rescales the beam to length 1/wavelength whatever its length in the row: a beam (0, 0, 4) at
  // wavelength 2 gives l = 8 and s0_ = (0, 0, 0.5).
  for (int i = 0; i < 3; ++i) s0_[static_cast<size_t>(i)] = g.beam[static_cast<size_t>(i)] / l;
}

// Steps 4 and 5: grid step, clusters, listing block A.
int32_t ImageIndexer::clusters(const JobImage& image, std::string& listing) {
  // Factor from pixels to 1/Angstrom: pixang_ 0.001 at wavelength 2 gives 0.0005, so a SEPMIN of 6
  // pixels becomes 0.003.
  const float pixel = pixang_ / wavelength_;
  sepmin_ = in_.SEPMIN * pixel;
  radius_ = in_.CLUSTER_RADIUS * pixel;
  // The step is above zero, since a given RGRID is taken only when positive and a derived one is
  // at least half of pixel; the divisions by step_ below rely on this.
  step_ = histogram_step(in_.RGRID, trusted_.v, pixel);
  const int32_t nclus = difvec(trusted_.v, step_, sepmin_, radius_, static_cast<int32_t>(maxcl_),
                               work_, xc_, freq_);
  add(listing, clusters_format()(trim_right(image.name), static_cast<int32_t>(trusted_.size()),
                                 in_.RGRID, step_, in_.CLUSTER_RADIUS, radius_, radius_ / step_,
                                 in_.SEPMIN, sepmin_, sepmin_ / step_, nclus));
  return nclus;
}

// Step 6: the reduced reciprocal basis RBAS_P1 and the fraction of the
// difference vectors it explains.
float ImageIndexer::reduced_basis(int32_t nclus, std::string& listing) {
  const auto n = static_cast<size_t>(nclus);
  ClusterBasis b;
  if (crystal_.known) {
    // The clusters are sorted by frequency, so the cut takes the front of that list.
    const size_t used = std::min(n, kMaxKnownCellClusters);
    b = ubasis(in_.INTEGER_ERROR, known_.candidates, std::span(xc_).first(used),
               std::span(freq_).first(used));
  } else {
    b = xbasis(kXbasisCycles, in_.INDEX_MAGNITUDE, in_.INDEX_ERROR, sepmin_,
               std::span(xc_).first(n), std::span(freq_).first(n));
    // A fraction of zero or less skips the merging. The fraction returned is the one xbasis found,
    // as mergtree is not given it.
    if (b.fraction > 0.0f) {
      mergtree(listing, in_.INDEX_ERROR, in_.INDEX_MAGNITUDE, in_.INDEX_QUALITY, sepmin_,
               in_.MERGE_TREE, std::span(xc_).first(n), std::span(freq_).first(n), b.basis);
    }
  }
  rbas_p1_ = b.basis;
  return b.fraction;
}

// Listing block B and the cluster table.
void ImageIndexer::list_basis(float fraction, int32_t nclus, std::string& listing) const {
  // rbas_p1_ is reciprocal, so its inverse holds the direct axes a, b, c as rows, and inv.det is
  // the reciprocal volume that gets listed.
  const Inverse3 inv = invers(rbas_p1_);
  const Mat3& bas = inv.b;
  Cell cell_red{};
  metric(bas, cell_red);
  add(listing, basis_format()(fraction, inv.det, cell_red, row(bas, 0), row(bas, 1), row(bas, 2)));
  const Vec3 a = row(bas, 0), b = row(bas, 1), c = row(bas, 2);
  for (int32_t k = 0; k < nclus; ++k) {
    const Vec3& u = xc_[static_cast<size_t>(k)];
    // The products with the direct axes are the cluster's indices, near whole numbers when it lies
    // on the lattice; a cluster at twice the first reciprocal axis gives (2, 0, 0).
    const Vec3 fhkl{dot(a, u), dot(b, u), dot(c, u)};
    add(listing, cluster_format()(k + 1, u, freq_[static_cast<size_t>(k)], fhkl));
  }
}

// Steps 8 and 9: refinement from the local indices, then the image's row
// and the final assignment of all its spots.
void ImageIndexer::refine_and_assign(JobImage& image, JobSpots& spots, const Vec3& s0b,
                                     std::string& listing) {
  const size_t n = trusted_.size();
  // Must come before the beam is copied into g below. The change lasts for this image, as start
  // sets s0_ anew.
  s0_ = starting_beam(in_.REFINE_ZODUVA, s0_, s0b);
  Mat3 rbas = rbas_p1_;
  if (crystal_.known) {
    // Basis and indices have to change together: with h' = IDX h, the basis times IDX^-1 applied
    // to h' gives the same reciprocal vector as before.
    rbas = matmul(rbas_p1_, crystal_.ridx);
    for (size_t j = 0; j < n; ++j)
      if (!is_zero(hkl_[j])) hkl_[j] = conventional(known_.idx, hkl_[j]);
  }
  // The row keeps its geometry unless the refinement succeeds.
  ImageGeometry g = image.geometry;
  g.beam = s0_;
  const IndexedRefinementSpots refined_spots{trusted_.x, trusted_.y, trusted_.segment,
                                            std::span(hkl_).first(n)};
  const IndexedRefinementResult r = verfeinern(listing, refine_, rbas, refined_spots, g);
  image.indexed = r.status;
  // On failure the row keeps its old geometry, the spots are not assigned, and the status, being
  // below 1, makes accepted_image reject the image.
  if (r.status <= 0) return;

  image.geometry = g;
  // The inverse of the transpose is the dual basis: its vectors have product 1 with the matching
  // vector of g.basis and 0 with the other two.
  const OrientedCell crystal = urcell(crystal_.ics, invers(transposed(g.basis)).b);
  // lab_ still describes the geometry before refinement, so it is computed again for indix.
  if (!(det2lab(in_.detector.QX, in_.detector.QY, g, lab_) > 0.0f)) assertion(5);
  const auto first = static_cast<size_t>(image.first_spot);
  const auto count = static_cast<size_t>(image.NSPOT);
  // Works on the image's whole slice of the spot arrays, including spots that select_trusted_spots
  // left out, so the count may exceed the number of trusted spots.
  const IndixResult ix =
      indix(r.esd, crystal_.abstyp, in_.detector.QX, in_.detector.QY, lab_, g.beam, crystal.cell,
            crystal.u,
            IndixSpots{std::span(spots.segment).subspan(first, count),
                       std::span(spots.x).subspan(first, count),
                       std::span(spots.y).subspan(first, count),
                       std::span(spots.hkl).subspan(first, count)});
  image.indexed = ix.status;
}

void ImageIndexer::index(JobImage& image, JobSpots& spots, std::string& listing) {
  start(image);
  // first_spot is a 0-based offset into the arrays shared by the images; this image owns the NSPOT
  // entries from there.
  const auto first = static_cast<size_t>(image.first_spot);
  const auto count = static_cast<size_t>(image.NSPOT);
  select_trusted_spots(in_, lab_, s0_, wavelength_, std::span(spots.segment).subspan(first, count),
                       std::span(spots.x).subspan(first, count),
                       std::span(spots.y).subspan(first, count), trusted_);
  const size_t n = trusted_.size();
  image.trusted = static_cast<int32_t>(n);

  const int32_t nclus = clusters(image, listing);
  const float fraction = reduced_basis(nclus, listing);
  list_basis(fraction, nclus, listing);

  // Clears the indices of the previous image and gives every trusted spot an entry before idxtree
  // receives the array.
  hkl_.assign(n, Hkl{0, 0, 0});
  const LocalIndexing local =
      idxtree(listing, crystal_.known, in_.INDEX_ERROR, in_.INDEX_MAGNITUDE, in_.INDEX_QUALITY,
              trusted_.v, s0_, rbas_p1_, hkl_);
  // The test is strict, so at least 4 locally indexed spots are needed to go on.
  if (local.m > kFewestLocallyIndexed) {
    image.indexed = local.m;
    refine_and_assign(image, spots, local.s0b, listing);
  }

  const std::string_view name = trim_right(image.name);
  add(listing, counts_format()(image.NSPOT, image.trusted, image.indexed));
  add(listing, accepted_image(image.indexed, image.trusted, in_.MINIMUM_FRACTION_OF_INDEXED_SPOTS)
                   ? accepted_format()(name)
                   : excluded_format()(name));
}

}  // namespace

// The four vectors are emptied together because entry j of each describes the same spot; their
// storage is kept for the next image.
void TrustedSpots::clear() {
  x.clear();
  y.clear();
  segment.clear();
  v.clear();
}

// Keeps the spots that pass the detector region, segment and resolution tests, in input order.
// Once kMaxTrustedSpots are taken the rest are not looked at, so the order of the input decides
// which spots are used.
void select_trusted_spots(const ZoduvaInput& in, std::span<const SegmentLab> lab, const Vec3& s0,
                          float wavelength, std::span<const int16_t> segment,
                          std::span<const float> x, std::span<const float> y, TrustedSpots& out) {
  out.clear();
  const auto nx = static_cast<float>(in.detector.NX);
  const auto ny = static_cast<float>(in.detector.NY);
  const float dmax = in.INCLUDE_RESOLUTION_RANGE[0];
  const float dmin = in.INCLUDE_RESOLUTION_RANGE[1];
  for (size_t j = 0; j < x.size() && out.size() < kMaxTrustedSpots; ++j) {
    const float rx = (x[j] - 0.5f * nx) / nx;
    const float ry = (y[j] - 0.5f * ny) / ny;
    // Distance from the detector centre scaled by its size: 1 at the middle of an edge and about
    // 1.41 in a corner. With NX = 2000, a spot at x = 2000 and mid height has rx = 0.5 and r = 1.
    const float r = 2.0f * std::sqrt(rx * rx + ry * ry);
    if (r < in.TRUSTED_REGION[0] || r > in.TRUSTED_REGION[1]) continue;
    const int32_t s = segment[j];
    // Segment numbers count from 1; a spot with a number outside the table has no geometry and is
    // dropped.
    if (s < 1 || static_cast<size_t>(s) > lab.size()) continue;
    const Vec3 p = matvec(lab[static_cast<size_t>(s - 1)].qedsl, Vec3{x[j], y[j], 1.0f});
    const float t = length(p) * wavelength;
    if (!(t > 0.0f)) continue;
    // p / t is the diffracted wave vector of length 1/wavelength; taking away the incident one
    // leaves the reciprocal-space vector of the spot.
    const Vec3 v{p[0] / t - s0[0], p[1] / t - s0[1], p[2] / t - s0[2]};
    const float q = length(v);
    // q is 1/d, so limits of 50 and 4 keep spots with 0.02 < q <= 0.25. Multiplying instead of
    // dividing also copes with q = 0, which is dropped here.
    if (q * dmax <= 1.0f || q * dmin > 1.0f) continue;
    bool excluded = false;
    // Each range has its larger spacing first and both ends are open: (4, 3) removes q between
    // 0.25 and 0.333, but not a spot exactly at either limit.
    for (const std::array<float, 2>& range : in.EXCLUDE_RESOLUTION_RANGE)
      excluded = excluded || (q * range[0] > 1.0f && q * range[1] < 1.0f);
    if (excluded) continue;
    out.x.push_back(x[j]);
    out.y.push_back(y[j]);
    out.segment.push_back(segment[j]);
    out.v.push_back(v);
  }
}

// A positive rgrid is used as given; otherwise the step follows from the mean distance between the
// vectors.
float histogram_step(float rgrid, std::span<const Vec3> v, float pixel) {
  if (rgrid > 0.0f) return rgrid;
  const size_t n = v.size();
  double sum = 0.0;
  for (size_t j = 0; j < n; ++j) {
    // Each row is summed on its own, in double precision, which limits the rounding error over
    // many pairs.
    double row_sum = 0.0;
    for (size_t k = j + 1; k < n; ++k) {
      const Vec3 d{v[j][0] - v[k][0], v[j][1] - v[k][1], v[j][2] - v[k][2]};
      row_sum += length(d);
    }
    sum += row_sum;
  }
  auto d = static_cast<float>(sum);
  // There are n (n - 1) / 2 pairs: distances 0.3, 0.4 and 0.5 of three spots sum to 1.2 and give a
  // mean of 0.4. Two spots make one pair, whose sum is already the mean, and fewer give 0.
  if (n > 2) d = 2.0f * d / (static_cast<float>(n) * static_cast<float>(n - 1));
  // The mean difference then spans at most the 511 steps the grid has on each side. The lower
  // bound of half of pixel keeps the step positive even without any pairs.
  return std::max(d / 511.0f, pixel / 2.0f);
}

// The word counts only if it lies wholly within the first kRefineWidth characters.
Vec3 starting_beam(std::string_view refine, const Vec3& s0, const Vec3& s0b) {
  return refine.substr(0, std::min(refine.size(), kRefineWidth)).find("BEAM") != std::string_view::npos
             ? s0b
             : s0;
}

// The first condition rejects the status values 0 and -1 even when fraction is 0. The limit itself
// is accepted: 200 trusted spots and a fraction of 0.5 need 100 indexed ones.
bool accepted_image(int32_t indexed, int32_t trusted, float fraction) {
  return indexed >= 1 && static_cast<float>(trusted) * fraction <= static_cast<float>(indexed);
}

bool spotidx(TextWriter& lp, const ZoduvaInput& in, const KnownCellBases& known,
             const PositionRange& task, std::span<JobImage> images, JobSpots& spots) {
  if (task.size() > 0) {
    // Built once per task so that its storage is reused, and not at all for an empty range, which
    // then also skips the checks in run_crystal.
    ImageIndexer indexer(in, known);
    std::string listing;
    // Task positions count from 1 and include the last one, hence the i - 1 below.
    for (int32_t i = task.first; i <= task.last; ++i) {
      listing.clear();
      indexer.index(images[static_cast<size_t>(i - 1)], spots, listing);
      lp.write(listing);
    }
  }
  return lp.close();
}

}  // namespace zirp
