// Alternative indexings of an image (see alternative_indexings.hpp).
//
// The search keeps bounded lists (pairs, triples, results) whose worst
// entry stands last, so that a new entry is judged by one comparison: while
// a list is not full an entry is appended (and the worst moved last once it
// fills); a full list takes an entry only in place of its worst one.
#include "scaling/alternative_indexings.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "lib/lattice_characters.hpp"
#include "lib/reduced_cell.hpp"
#include "lib/superposition.hpp"
#include "lib/symmetry.hpp"
#include "scaling/engine_messages.hpp"

namespace zirp {
namespace {

// Matches the lattice of one image to a target cell and writes the matches as integer re-indexing
// matrices. altidx brings the image to a reduced primitive basis q, links q to the image's own
// axes by an integer matrix P, and hands basidx the reciprocal bases of q and of the target.
// basidx lists short target vectors, narrows them to pairs, triples and distinct results, and
// returns index triples G, which altidx combines with the inverse of P. basreidx applies such a
// matrix to an image's basis and takes no part in the search.
constexpr int kMaxCandidates = 342;
constexpr size_t kMaxListed = 1000;

using Triple = std::array<int32_t, 3>;

struct Candidate {
  Triple idx{};
  Vec3 v{};
  float len = 0.0f;
};

// The capacity must be at least 1, because a full list reads its last entry. With capacity 3, r
// values 0.5, 0.9, 0.2 are stored as 0.5, 0.2, 0.9; offering 0.4 replaces 0.9 and the list becomes
// 0.4, 0.2, 0.5. An entry that only equals the worst one is refused once the list is full.
template <class Entry>
class BestList {
 public:
  explicit BestList(size_t cap) : cap_(cap) { e_.reserve(cap); }
  void offer(const Entry& x) {
    if (e_.size() < cap_) {
      e_.push_back(x);
      if (e_.size() == cap_) worst_last();
      return;
    }
    if (x.r < e_.back().r) {
      e_.back() = x;
      worst_last();
    }
  }
  // Apart from the worst entry of a full list the order means nothing, so callers must scan or
  // sort.
  std::vector<Entry>& entries() { return e_; }

 private:
  void worst_last() {
    size_t w = 0;
    for (size_t i = 1; i < e_.size(); ++i)
      if (e_[i].r > e_[w].r) w = i;
    std::swap(e_[w], e_.back());
  }
  size_t cap_;
  std::vector<Entry> e_;
};

// c1 and c2 are positions in the candidate list, not reflection indices; r is the r.m.s. misfit by
// which BestList ranks.
struct Pair {
  int c1 = 0, c2 = 0;
  float r = 0.0f;
};
struct Triplet {
  int c1 = 0, c2 = 0, c3 = 0;
  float r = 0.0f;
};

float det_of(const Mat3& m) { return dot(column(m, 0), cross(column(m, 1), column(m, 2))); }

// Integer arithmetic keeps the test for coplanar vectors exact: the result is 0 for such a triple
// and its sign gives the handedness.
int32_t triple_product(const Triple& a, const Triple& b, const Triple& c) {
  return (a[1] * b[2] - a[2] * b[1]) * c[0] + (a[2] * b[0] - a[0] * b[2]) * c[1] +
         (a[0] * b[1] - a[1] * b[0]) * c[2];
}

Vec3 lattice_vector(const Mat3& t, const Triple& h) {
  const float fh = static_cast<float>(h[0]), fk = static_cast<float>(h[1]),
              fl = static_cast<float>(h[2]);
  return {fh * t[0] + fk * t[3] + fl * t[6], fh * t[1] + fk * t[4] + fl * t[7],
          fh * t[2] + fk * t[5] + fl * t[8]};
}

// r.m.s. misfit and rotation of the best superposition of x onto y.
Superposition fit(std::span<const Vec3> x, std::span<const Vec3> y) {
  // Unit weights for at most three vectors; first() cuts them to the two of a pair or the three of
  // a triple.
  static constexpr std::array<float, 3> kOnes{1.0f, 1.0f, 1.0f};
  return u3best(std::span<const float>(kOnes).first(x.size()), x, y, 2);
}

// The bounds are exclusive: a target length of 0.03 accepts lengths between 0.02 and 0.04.
bool near_length(float len, float target) { return std::fabs(len - target) < target / 3.0f; }

}  // namespace

BasisMatches basidx(int32_t abstyp, std::span<const int32_t> rotations, const Mat3& t,
                    const Mat3& b, int32_t limit) {
  BasisMatches out;
  const float det_t = det_of(t);
  // Written as a negated comparison so that a NaN determinant is refused too; count then stays -1.
  if (limit < 1 || !(det_t > 0.0f)) return out;
  // The fixed arrays of BasisMatches hold kMaxAlternatives entries, and the result list below may
  // grow to limit.
  limit = std::min(limit, kMaxAlternatives);
  const std::array<Vec3, 3> bv{column(b, 0), column(b, 1), column(b, 2)};
  const std::array<float, 3> L{std::sqrt(dot(bv[0], bv[0])), std::sqrt(dot(bv[1], bv[1])),
                               std::sqrt(dot(bv[2], bv[2]))};
  // det_t is positive here, so the sign of s is the handedness of the image's basis.
  const float s = det_of(b) * det_t;

  std::vector<Candidate> cand;
  // Seven values for each of three indices, less the origin: 343 - 1 = 342, so the list never
  // reallocates.
  cand.reserve(kMaxCandidates);
  for (int32_t h = -3; h <= 3; ++h)
    for (int32_t k = -3; k <= 3; ++k)
      for (int32_t l = -3; l <= 3; ++l) {
        if ((h == 0 && k == 0 && l == 0) || genabs(abstyp, h, k, l) != 0) continue;
        Candidate c;
        c.idx = {h, k, l};
        c.v = lattice_vector(t, c.idx);
        c.len = std::sqrt(dot(c.v, c.v));
        // A vector near any one axis length is kept; the pair and triple loops test again for the
        // axis they fill.
        if (near_length(c.len, L[0]) || near_length(c.len, L[1]) || near_length(c.len, L[2]))
          cand.push_back(c);
      }
  const int nc = static_cast<int>(cand.size());

  BestList<Pair> pairs(kMaxListed);
  for (int i = 0; i < nc; ++i) {
    if (!near_length(cand[i].len, L[0])) continue;
    for (int j = 0; j < nc; ++j) {
      if (!near_length(cand[j].len, L[1])) continue;
      const Triple& p = cand[i].idx;
      const Triple& q = cand[j].idx;
      // A zero cross product of the indices means parallel vectors, such as (1,0,0) and (-2,0,0)
      // or a vector with itself, which cannot span a plane.
      if (p[1] * q[2] - p[2] * q[1] == 0 && p[2] * q[0] - p[0] * q[2] == 0 &&
          p[0] * q[1] - p[1] * q[0] == 0)
        continue;
      const std::array<Vec3, 2> x{cand[i].v, cand[j].v};
      const Superposition f = fit(x, std::span<const Vec3>(bv).first(2));
      pairs.offer({i, j, std::sqrt(f.e / 2.0f)});
    }
  }
  if (pairs.entries().empty()) {
    out.count = 0;
    return out;
  }
  float rmin = pairs.entries().front().r;
  for (const Pair& p : pairs.entries()) rmin = std::min(rmin, p.r);
  // With axis lengths 0.02 and 0.03 and a best pair misfit of 0.001 the cut is 0.001 + 0.2 * 0.05
  // = 0.011. It is loose because a pair that fits less well may still complete to the best triple.
  const float pair_cut = rmin + 0.2f * (L[0] + L[1]);

  BestList<Triplet> triples(kMaxListed);
  for (const Pair& p : pairs.entries()) {
    if (!(p.r <= pair_cut)) continue;
    for (int k = 0; k < nc; ++k) {
      if (!near_length(cand[k].len, L[2])) continue;
      int32_t d = triple_product(cand[p.c1].idx, cand[p.c2].idx, cand[k].idx);
      // After this change of sign a positive d means the same handedness as the image's basis.
      // Only the sign is tested, since a primitive triple of a centred target has a larger
      // determinant: (1,1,0), (0,1,1), (1,0,1) gives 2.
      if (s < 0.0f) d = -d;
      if (d <= 0) continue;
      const std::array<Vec3, 3> x{cand[p.c1].v, cand[p.c2].v, cand[k].v};
      const Superposition f = fit(x, bv);
      triples.offer({p.c1, p.c2, k, std::sqrt(f.e / 3.0f)});
    }
  }
  if (triples.entries().empty()) {
    out.count = 0;
    return out;
  }

  // Each match in the setting closest to the image's orientation.
  struct Result {
    float r = 0.0f;
    std::array<int32_t, 9> g{};
  };
  BestList<Result> results(static_cast<size_t>(limit));
  const size_t nrot = rotations.size() / 9;
  for (const Triplet& tr : triples.entries()) {
    if (nrot == 0) break;
    float best_tau = -1.0f;
    Result best;
    for (size_t m = 0; m < nrot; ++m) {
      const int32_t* R = rotations.data() + 9 * m;
      std::array<Triple, 3> rot;
      std::array<Vec3, 3> x;
      const std::array<int, 3> ci{tr.c1, tr.c2, tr.c3};
      for (int i = 0; i < 3; ++i) {
        const Triple& h = cand[static_cast<size_t>(ci[static_cast<size_t>(i)])].idx;
        // The indices are a row vector multiplied from the right by the rotation, h' = h R, with R
        // stored row by row.
        rot[static_cast<size_t>(i)] = {h[0] * R[0] + h[1] * R[3] + h[2] * R[6],
                                       h[0] * R[1] + h[1] * R[4] + h[2] * R[7],
                                       h[0] * R[2] + h[1] * R[5] + h[2] * R[8]};
        x[static_cast<size_t>(i)] = lattice_vector(t, rot[static_cast<size_t>(i)]);
      }
      const Superposition f = fit(x, bv);
      // The trace of a rotation is 1 + 2 cos(angle), from 3 for no rotation to -1 for 180 degrees,
      // so the largest trace marks the setting that needs the smallest turn.
      const float tau = f.u[0] + f.u[4] + f.u[8];
      // The test on m fills best from the first rotation whatever its trace is; on equal traces
      // the later rotation wins.
      if (tau >= best_tau || m == 0) {
        best_tau = tau;
        best.r = std::sqrt(f.e / 3.0f);
        for (int i = 0; i < 3; ++i)
          for (int c = 0; c < 3; ++c) best.g[static_cast<size_t>(3 * i + c)] = rot[static_cast<size_t>(i)][static_cast<size_t>(c)];
      }
    }
    bool known = false;
    // Triples related by a target rotation reach the same closest setting and so the same integers
    // g, which can be compared exactly.
    for (const Result& r : results.entries()) known = known || r.g == best.g;
    if (!known) results.offer(best);
  }

  std::vector<Result>& res = results.entries();
  // Exchange of neighbours; equal fits keep their order.
  for (size_t pass = 0; pass < res.size(); ++pass)
    for (size_t i = 0; i + 1 < res.size(); ++i)
      if (res[i + 1].r < res[i].r) std::swap(res[i], res[i + 1]);
  // Makes the misfit independent of cell size: for det_t = 1e-6 the norm is 0.01, and a misfit of
  // 0.0002 becomes 0.02.
  const float norm = std::cbrt(det_t);
  for (Result& r : res) r.r /= norm;

  out.count = 0;
  if (res.empty()) return out;
  // Relies on the sort above, which puts the best fit first. Fits of 0.002, 0.009 and 0.02 give a
  // threshold of max(0.006, 0.01) = 0.01, so two are counted.
  const float threshold = std::max(3.0f * res[0].r, 0.01f);
  out.count = 1;
  while (static_cast<size_t>(out.count) < res.size() &&
         res[static_cast<size_t>(out.count)].r <= threshold)
    ++out.count;
  // Entries beyond count are filled as well; callers must stop at count.
  for (size_t i = 0; i < res.size(); ++i) {
    out.fit[i] = res[i].r;
    out.g[i] = res[i].g;
  }
  return out;
}

BasisValues basreidx(const Difparm& d, int32_t divisor, const ReindexMatrix& m) {
  BasisValues out{};
  if (divisor <= 0) return out;
  const float dv = static_cast<float>(divisor);
  for (int r = 0; r < 3; ++r)
    for (int x = 0; x < 3; ++x) {
      float sum = 0.0f;
      for (int c = 0; c < 3; ++c) {
        const float comp = d[static_cast<size_t>(DifparmLayout::basis + 3 * c + x)];
        // A matrix row has four places, the fourth being the additive term, hence the stride of 4.
        // With divisor 2 the row (1, 1, 0) gives half the sum of the first two axes.
        sum += static_cast<float>(m[static_cast<size_t>(4 * r + c)]) * comp / dv;
      }
      out[static_cast<size_t>(3 * r + x)] = sum;
    }
  return out;
}

void altidx(int32_t file_space_group, const Difparm& d, int32_t space_group, const Cell& cell,
            int32_t limit, AlternativeIndexings& out) {
  // Cleared first, so that each early return below leaves the documented failure state.
  out.NALT = 0;
  out.divisor = 0;
  for (ReindexMatrix& m : out.matrix) m.fill(0);

  // 1-2: the image's basis, reciprocal basis and cell.
  const std::array<Vec3, 3> a{basis_vector(d, 0), basis_vector(d, 1), basis_vector(d, 2)};
  Mat3 rb{};
  if (!difparm_reciprocal(d, rb)) return;
  Cell image_cell{};
  if (!difparm_cell(d, image_cell)) return;

  // 3: centring of the image's own space group.
  int32_t abstyp = 0;
  if (file_space_group > 0) {
    const SpaceGroupSymmetry sym = xsymy(0, image_cell, file_space_group, {});
    if (sym.ics < 1) return;
    abstyp = sym.abstyp;
  }
  const int32_t divisor = idet(abstyp);

  // 4-6: reduced primitive basis q and its reciprocal basis B.
  Mat3 br{};
  if (burger(abstyp, rb, br) != 0) return;
  LatticeCharacterFits fits;
  if (niggli(br, fits) != 0) return;
  size_t p31 = 0, p44 = 0;
  for (size_t i = 0; i < fits.size(); ++i) {
    if (LATCH0[i] == 31) p31 = i;
    if (LATCH0[i] == 44) p44 = i;
  }
  // The lower quality value wins, and character 31 is taken when both are equal.
  const LatticeCharacterFit& ch = fits[p44].quality < fits[p31].quality ? fits[p44] : fits[p31];
  std::array<Vec3, 3> q{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const float cij = static_cast<float>(ch.tcb[static_cast<size_t>(4 * i + j)]);
      // br holds its vectors as rows, so component c of vector j stands at j + 3c.
      for (int c = 0; c < 3; ++c)
        q[static_cast<size_t>(i)][static_cast<size_t>(c)] += cij * br[static_cast<size_t>(j + 3 * c)];
    }
  const float w = dot(q[0], cross(q[1], q[2]));
  if (!(w > 0.0f)) return;
  // These cross products divided by the volume w satisfy qs_i . q_j = 1 for i = j and 0 otherwise,
  // which lets the link matrix be read off by dot products.
  std::array<Vec3, 3> qs{cross(q[1], q[2]), cross(q[2], q[0]), cross(q[0], q[1])};
  Mat3 bmat{};
  for (int j = 0; j < 3; ++j)
    for (int c = 0; c < 3; ++c) {
      qs[static_cast<size_t>(j)][static_cast<size_t>(c)] /= w;
      bmat[static_cast<size_t>(3 * j + c)] = qs[static_cast<size_t>(j)][static_cast<size_t>(c)];
    }

  // 7: link matrix, a_j = sum_i P(i,j) q_i.
  Mat3 p{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      p[static_cast<size_t>(i + 3 * j)] =
          static_cast<float>(std::lround(dot(qs[static_cast<size_t>(i)], a[static_cast<size_t>(j)])));
  const Inverse3 pinv = invers(p);
  // The determinant is the volume of the image's cell over that of the primitive cell, for example
  // 2 for a body-centred cell.
  if (std::lround(pinv.det) != divisor) engine_stop({" !!! FATAL ERROR !!! \"ALTIDX\""});

  // 8-10: the target's reciprocal basis in the standard orientation.
  const ReciprocalCell tc = invcel(cell);
  std::array<int32_t, 9 * kMaxProperRotations> rotations{};
  const SpaceGroupSymmetry target = xsymy(2, cell, space_group, rotations);
  // The volume test also catches the -1 that invcel returns for an impossible cell.
  if (target.ics < 1 || tc.volume < 0.001f) return;
  const Mat3 t = setmat(tc.rcell);

  // 11: the search, and its matches as re-indexing matrices.
  const BasisMatches m = basidx(target.abstyp,
                                std::span<const int32_t>(rotations).first(static_cast<size_t>(9 * target.nop)),
                                t, bmat, limit);
  if (m.count <= 0) return;
  out.NALT = m.count;
  out.divisor = divisor;
  for (int32_t alt = 0; alt < m.count; ++alt) {
    const std::array<int32_t, 9>& g = m.g[static_cast<size_t>(alt)];
    ReindexMatrix& mat = out.matrix[static_cast<size_t>(alt)];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        float sum = 0.0f;
        for (int i = 0; i < 3; ++i)
          sum += static_cast<float>(g[static_cast<size_t>(3 * i + r)]) * pinv.b[static_cast<size_t>(c + 3 * i)];
        // The inverse of P holds multiples of 1/divisor, so the product is a whole number up to
        // rounding: with divisor 2 a sum of 0.5 is stored as 1.
        mat[static_cast<size_t>(4 * r + c)] = static_cast<int32_t>(std::lround(static_cast<float>(divisor) * sum));
      }
  }
}

}  // namespace zirp
