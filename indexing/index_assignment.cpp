// Final index assignment (see index_assignment.hpp).
#include "indexing/index_assignment.hpp"

#include <cmath>
#include <vector>

#include "lib/ewald_rotation.hpp"
#include "lib/fatal.hpp"
#include "lib/reduced_cell.hpp"
#include "lib/robust_stats.hpp"

namespace zirp {
namespace {

// Turns spot positions into index triples in two passes over the same candidate generator. indix
// inverts the crystal basis, has burger reduce it, and packs the result into one Model that
// candidates reads for each spot. The first pass only collects residuals, from which the limits
// are taken; the second calls candidates again and writes the triples. Matching happens in the
// reduced basis, so an accepted triple goes through the integer matrix idx before it is stored.
constexpr int kCandidates = 8;
// Lower bounds of the limits on dx, dy and dz, so that very small residuals cannot shrink a limit
// towards zero.
constexpr std::array<float, 3> kFloors{1.0f, 1.0f, 0.001f};

DMat3 widen(const Mat3& m) {
  DMat3 d;
  for (int i = 0; i < 9; ++i) d[i] = m[i];
  return d;
}

struct Candidate {
  std::array<int32_t, 3> c{};
  double dx = 0.0, dy = 0.0, dz = 0.0;
  bool counts = false;  // on the sphere and in front of the segment
};

// Constant over one call of indix. r takes a reciprocal vector to fractional reduced indices and
// rinv takes indices back, so the two must stay inverses of each other.
struct Model {
  DMat3 r;     // reduced index matrix (rows: reduced axes)
  DMat3 rinv;  // reduced reciprocal basis
  DVec3 s0;
  double qx, qy;
  std::span<const SegmentLab> lab;
};

// The eight candidates of a spot; false when the spot has none (its
// segment is outside the detector or its indices cannot be rounded).
bool candidates(const Model& md, int16_t seg, float x, float y,
                std::array<Candidate, kCandidates>& out) {
  if (seg < 1 || static_cast<size_t>(seg) > md.lab.size()) return false;
  const SegmentLab& sl = md.lab[static_cast<size_t>(seg - 1)];
  const DMat3 edl = widen(sl.edl);
  const double px = (double(x) - sl.orgxl) * md.qx, py = (double(y) - sl.orgyl) * md.qy;
  const double f = sl.fl;
  const DVec3 p = matvec(edl, DVec3{px, py, f});
  const double plen = std::sqrt(dot(p, p));
  const double s0len = std::sqrt(dot(md.s0, md.s0));
  DVec3 v;
  // Scaling p to the length of S0 gives the diffracted wave vector; subtracting S0 leaves the
  // observed reciprocal vector.
  for (int i = 0; i < 3; ++i) v[i] = p[i] * s0len / plen - md.s0[i];
  const DVec3 fr = matvec(md.r, v);
  std::array<std::array<int32_t, 2>, 3> choice;
  for (int i = 0; i < 3; ++i) {
    const std::optional<int32_t> r = checked_nint(fr[i]);
    if (!r) return false;
    // The second choice is the integer on the other side of the fraction: 2.3 gives 2 and 3, 2.7
    // gives 3 and 2.
    choice[i] = {*r, fr[i] >= *r ? *r + 1 : *r - 1};
  }
  const DVec3 e1 = column(edl, 0), e2 = column(edl, 1), e3 = column(edl, 2);
  int n = 0;
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b)
      for (int c = 0; c < 2; ++c) {
        Candidate& cd = out[n++];
        cd.c = {choice[0][a], choice[1][b], choice[2][c]};
        const DVec3 g = matvec(md.rinv, DVec3{double(cd.c[0]), double(cd.c[1]), double(cd.c[2])});
        const DLaueSolution ls = dlaueqn(md.s0, g);
        const double e3s = dot(e3, ls.s);
        // The product f * e3s is positive when the ray meets the segment plane going forward, for
        // either sign of f, and this also keeps e3s from being zero in the divisions below.
        cd.counts = std::fabs(ls.phi) < 180.0 && f * e3s > 0.0;
        // The array is reused between spots, so a skipped candidate may still hold old residuals;
        // test counts before reading them.
        if (!cd.counts) continue;
        // The factor f / e3s stretches the ray to the segment plane, and dividing by qx turns the
        // offset into pixels.
        cd.dx = (dot(e1, ls.s) * f / e3s - px) / md.qx;
        cd.dy = (dot(e2, ls.s) * f / e3s - py) / md.qy;
        DVec3 d;
        for (int i = 0; i < 3; ++i) d[i] = ls.s[i] - md.s0[i] - g[i];
        // Length of the step from the lattice point to its turned position on the sphere; the sign
        // comes from phi.
        const double dz = std::sqrt(dot(d, d));
        cd.dz = ls.phi < 0.0 ? -dz : dz;
      }
  return true;
}

}  // namespace

IndixResult indix(float e, int32_t abstyp, float qx, float qy, std::span<const SegmentLab> lab,
                  const Vec3& s0, const Cell& rcell, const Mat3& u, const IndixSpots& spots) {
  IndixResult out;
  const size_t n = spots.hkl.size();
  if (spots.segment.size() < n || spots.x.size() < n || spots.y.size() < n)
    internal_error(" ARRAY SIZES DO NOT MATCH IN \"INDIX\"");
  if (!(dot(s0, s0) > 0.0f)) {
    out.status = -4;
    return out;
  }
  // The status is set ahead of each group of checks, so that an early return reports the right
  // refusal.
  out.status = -3;
  const Mat3 x = matmul(u, setmat(rcell));
  const Inverse3 xi = invers(x);
  if (!(xi.det > 0.0f)) return out;
  Mat3 r{};
  if (burger(abstyp, x, r) != 0) return out;
  const Inverse3 ri = invers(r);
  if (ri.det == 0.0f) return out;
  // Reduced indices times the reduced basis give a vector, and the inverse crystal basis turns
  // that into conventional indices; the product should be integral, and rounding removes the
  // single precision error.
  const Mat3 idxf = matmul(xi.b, ri.b);
  std::array<int64_t, 9> idx;
  for (int i = 0; i < 9; ++i) idx[i] = nint(idxf[i]);

  out.status = -2;
  for (const SegmentLab& sl : lab)
    if (sl.fl == 0.0f) return out;
  out.status = -1;
  if (!(qx > 0.0f) || !(qy > 0.0f)) return out;

  const Model md{widen(r), widen(ri.b), DVec3{s0[0], s0[1], s0[2]}, qx, qy, lab};
  std::array<Candidate, kCandidates> cand;

  // First pass: residuals of each spot's nearest candidate.
  std::array<std::vector<float>, 3> rec;
  const double lim2 = 9.0 * double(e) * double(e);
  for (size_t j = 0; j < n; ++j) {
    if (!candidates(md, spots.segment[j], spots.x[j], spots.y[j], cand)) continue;
    const Candidate* best = nullptr;
    double bd = 0.0;
    for (const Candidate& c : cand) {
      if (!c.counts) continue;
      const double d2 = c.dx * c.dx + c.dy * c.dy;
      // With equal distances the later candidate wins.
      if (best == nullptr || d2 <= bd) {
        best = &c;
        bd = d2;
      }
    }
    if (best == nullptr || !(bd <= lim2)) continue;
    rec[0].push_back(static_cast<float>(std::fabs(best->dx)));
    rec[1].push_back(static_cast<float>(std::fabs(best->dy)));
    rec[2].push_back(static_cast<float>(std::fabs(best->dz)));
  }
  const int64_t m = static_cast<int64_t>(rec[0].size());
  out.status = static_cast<int32_t>(m);
  if (m == 0) return out;

  // Limits from the medians.
  std::array<double, 3> cut;
  for (int i = 0; i < 3; ++i) {
    // Rank of the lower median, counted from 1: m = 5 gives 3, m = 4 gives 2.
    const int64_t k = (m + 1) / 2;
    xmedian(rec[i], k);
    // A median of 0.5 pixels gives a limit of about 2.22; a median of 0.1 would give 0.44 and is
    // raised to 1.
    cut[i] = std::max(3.0f * 1.4826f * rec[i][static_cast<size_t>(k - 1)], kFloors[i]);
  }

  // Second pass: the one candidate within the limits.
  std::array<double, 3> var{0.0, 0.0, 0.0};
  int32_t indexed = 0;
  for (size_t j = 0; j < n; ++j) {
    Hkl& h = spots.hkl[j];
    const int16_t seg = spots.segment[j];
    if (seg < 1 || static_cast<size_t>(seg) > lab.size()) {
      // Tested here as well as in candidates, so that such a spot is cleared without being counted
      // as too far.
      h = Hkl{0, 0, 0};
      continue;
    }
    h = Hkl{0, 0, 0};
    int inside = 0;
    const Candidate* hit = nullptr;
    if (candidates(md, seg, spots.x[j], spots.y[j], cand)) {
      for (const Candidate& c : cand) {
        // These limits replace the one of the first pass, so a spot left out there can still be
        // indexed here.
        if (c.counts && std::fabs(c.dx) <= cut[0] && std::fabs(c.dy) <= cut[1] &&
            std::fabs(c.dz) <= cut[2]) {
          ++inside;
          hit = &c;
        }
      }
    }
    if (inside > 1) {
      ++out.overlapping;
      continue;
    }
    std::optional<Hkl> conv;
    if (inside == 1) {
      int64_t t[3];
      // idx is stored by columns; 64-bit products leave the range test to to_hkl.
      for (int i = 0; i < 3; ++i)
        t[i] = idx[i] * hit->c[0] + idx[i + 3] * hit->c[1] + idx[i + 6] * hit->c[2];
      conv = to_hkl(t[0], t[1], t[2]);
    }
    if (!conv) {
      ++out.too_far;
      continue;
    }
    h = *conv;
    var[0] += hit->dx * hit->dx;
    var[1] += hit->dy * hit->dy;
    var[2] += hit->dz * hit->dz;
    ++indexed;
  }
  // Replaces the first-pass count. It can be 0 here too, but by now the triples have been
  // overwritten.
  out.status = indexed;
  if (indexed >= 1)
    for (int i = 0; i < 3; ++i) out.rms[i] = static_cast<float>(std::sqrt(var[i] / indexed));
  return out;
}

}  // namespace zirp
