// Post-refinement of one image (see image_postrefinement.hpp).
#include "scaling/image_postrefinement.hpp"

#include <algorithm>
#include <cmath>

#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/rotations.hpp"
#include "lib/still_model.hpp"
#include "lib/text_fields.hpp"
#include "lib/text_file.hpp"

namespace zirp {
namespace {

// Fits one image's parameters in nested rounds and steps over a flat parameter vector. refxyi
// sorts the observations with use_codes, picks the free slots with refine_slots and fills the
// vector with setparm. Each round takes its weights from refi_chiq; each step lets refi_step sum
// the normal equations at `current` and refi_shft propose `next`. The use codes are shared state:
// refi_step clears the code of an observation it cannot predict, which lowers the final count. The
// image is written only after the rounds have ended without a failure.
constexpr int32_t kLdder = DerRows::count;  // ND
// Compared with the value refi_shft returns, which is in the scaled units of the normal equations,
// not in those of a parameter.
constexpr double kShiftLimit = 0.0002;

// Plain substring test: a word passed with a leading blank is found only where a blank precedes it
// in the job text, so the first keyword there needs one too.
bool has(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

DVec3 get3(std::span<const double> p, int32_t at) {
  const auto i = static_cast<size_t>(at);
  return {p[i], p[i + 1], p[i + 2]};
}

void put3(std::span<double> p, int32_t at, const DVec3& v) {
  const auto i = static_cast<size_t>(at);
  p[i] = v[0];
  p[i + 1] = v[1];
  p[i + 2] = v[2];
}

DMat3 get9(std::span<const double> p, int32_t at) {
  DMat3 m{};
  for (size_t i = 0; i < 9; ++i) m[i] = p[static_cast<size_t>(at) + i];
  return m;
}

// Items of the refinement blocks of a parameter vector of NSEG segments.
struct RefineItems {
  int32_t nseg = 1;
  int32_t npar() const { return PredparmLayout::size_of(nseg); }
  // Start of the five items of segment k (0-based): x, y and intensity sums of squares, later
  // turned into RMS values, then two observation counts. Segment 2 starts at reserved() + 10.
  int32_t segment(int32_t k) const { return PredparmLayout{nseg}.reserved() + 5 * k; }
  // The last three items of the vector are FUNC, max|shift| and the convergence of the weights, so
  // they move with the number of segments.
  int32_t func() const { return npar() - 3; }
  int32_t shift() const { return npar() - 2; }
  int32_t convergence() const { return npar() - 1; }
};

struct ChiSums {
  std::array<double, 3> ss{};  // x, y (mm^2), intensity
  int32_t n = 0;
};

// sigma' of an observation with key position u (1-based).
float sigma_prime(const PostrefTables& t, const ObservationRecord& r, int32_t u) {
  const int32_t s = t.shell[static_cast<size_t>(u - 1)];
  return r.SIGMA * t.error_scale[static_cast<size_t>(s - 1)];
}

// Gives each observation of the image a code and returns how many got 4, the only code that enters
// the refinement. Code 0 is unusable, 1 has no positive spot position or intensity, 2 has a
// negative reference intensity; 3 is not given out. counts is indexed by code.
int32_t use_codes(const PostrefTables& t, const ImageParameters& image, std::span<int8_t> code,
                  std::array<int32_t, 5>& counts) {
  counts = {};
  for (int32_t j = 0; j < image.obs_count; ++j) {
    const auto o = static_cast<size_t>(image.obs_offset + j);
    const ObservationRecord& r = t.rec[o];
    const ObservedIndices& h = t.hkl[o];
    const int32_t u = t.unique[o];
    int8_t c = 0;
    if (r.Q > 0.0f && u > 0) {
      const float sp = sigma_prime(t, r, u);
      const auto k = static_cast<size_t>(u - 1);
      // Outlier test against the scaled reference: with Q 0.5, REF1 200 and sigma' 10, an IOBS of
      // 130 is off by exactly 3 and passes, while 131 fails. The sp > 0 test stands first, so the
      // division never sees a zero.
      if (sp > 0.0f && t.ref2[k] > 0.0f && std::fabs(r.IOBS - r.Q * t.ref1[k]) / sp <= 3.0f &&
          (h[0] != 0 || h[1] != 0 || h[2] != 0)) {
        // Tested before the distance check, because a spot without a positive observed position
        // has nothing to compare with XCAL and YCAL.
        if (r.XOBS <= 0.0f || r.YOBS <= 0.0f || r.IOBS <= 0.0f)
          c = 1;
        else if (std::fabs(r.XOBS - r.XCAL) > 2.5f || std::fabs(r.YOBS - r.YCAL) > 2.5f)
          c = 0;
        else
          c = t.ref1[k] >= 0.0f ? 4 : 2;
      }
    }
    code[static_cast<size_t>(j)] = c;
    ++counts[static_cast<size_t>(c)];
  }
  return counts[4];
}

DVec3 hkl_of(const ObservedIndices& h) {
  return {static_cast<double>(h[0]), static_cast<double>(h[1]), static_cast<double>(h[2])};
}

// Sums of squared residuals at `p` over the code-4 observations (refi_chiq).
ChiSums refi_chiq(const PostrefTables& t, const ImageParameters& image, std::span<const int8_t> code,
                  std::span<const double> p) {
  ChiSums s;
  // One row by three columns: with a leading dimension of 1 the table has room for the model
  // values of x, y and Q only, not for derivatives.
  std::array<double, 3> der{};
  StillPrediction pred;
  const RefPrep prep{};
  for (int32_t j = 0; j < image.obs_count; ++j) {
    if (code[static_cast<size_t>(j)] != 4) continue;
    const auto o = static_cast<size_t>(image.obs_offset + j);
    const ObservedIndices& h = t.hkl[o];
    // An observation that cannot be predicted is left out of the sums, but its code stays 4 here;
    // refi_step is the one that clears it.
    if (refi_grad(hkl_of(h), h[3], -1, p, prep, 1, der, pred) != 0) continue;
    const int32_t u = t.unique[o];
    // use_codes gives code 4 only with u > 0 and sigma' > 0, so either check fails only if the
    // codes and the tables no longer belong together.
    if (u <= 0) internal_error(" !!! ERROR !!! ASSERT VIOLATION #1 in \"REFI_CHIQ\"");
    const ObservationRecord& r = t.rec[o];
    const float sp = sigma_prime(t, r, u);
    if (!(sp > 0.0f)) internal_error(" !!! ERROR !!! ASSERT VIOLATION #2 in \"REFI_CHIQ\"");
    const double rx = der[0] - static_cast<float>(r.XOBS * t.qx);
    const double ry = der[1] - static_cast<float>(r.YOBS * t.qy);
    const double ri = (t.ref1[static_cast<size_t>(u - 1)] * der[2] - r.IOBS) / sp;
    s.ss[0] += rx * rx;
    s.ss[1] += ry * ry;
    s.ss[2] += ri * ri;
    ++s.n;
  }
  return s;
}

// One step (refi_step): evaluates `current` (its FUNC, max|shift|,
// convergence and segment statistics) and proposes `next`.
void refi_step(const PostrefTables& t, const ImageParameters& image, std::string_view refjob,
               std::span<const int32_t, kPostrefSlots> refg, const std::array<double, 3>& w,
               std::span<int8_t> code, std::span<double> current, std::span<double> next,
               PostrefWork& work, int32_t nseg) {
  const RefineItems items{nseg};
  // refxyi takes a negative FUNC as a failed step, so -1 stands here until the sums are complete.
  current[static_cast<size_t>(items.func())] = -1.0;
  current[static_cast<size_t>(items.shift())] = -1.0;
  current[static_cast<size_t>(items.convergence())] = -1.0;
  std::fill(next.begin(), next.end(), -1.0);

  RefPrep prep;
  // Repeated in every step because the beam and cell directions in `prep` belong to the current S0
  // and reciprocal axes. refi_shft must get the same `prep` that the derivatives were formed with.
  const int32_t ncell = refprep(refjob, t.ics, get3(current, PredparmLayout::s0),
                                get9(current, PredparmLayout::bstar), prep);
  if (ncell < 0) internal_error(" !!! ERROR !!! ASSERT VIOLATION #1 in \"REFI_STEP\"");

  work.normal.fill(0.0);
  work.rhs.fill(0.0);
  // `current` began as a copy of an earlier vector and still carries that vector's segment
  // statistics, which would otherwise be added to.
  for (int32_t k = 0; k < nseg; ++k)
    std::fill_n(current.begin() + items.segment(k), 5, 0.0);
  std::array<double, 3> ss{};

  // Free slots in slot order; position slots projected on the detector axes.
  std::array<int32_t, kPostrefSlots> free{};
  int32_t nv = 0;
  for (int32_t s = 0; s < kPostrefSlots; ++s)
    if (refg[static_cast<size_t>(s)] > 0) free[static_cast<size_t>(nv++)] = s + 1;

  // Three columns (x, y, Q) of kLdder rows: row 0 is the model value, the rows after it are
  // derivatives.
  std::array<double, kLdder * 3> der{};
  StillPrediction pred;
  std::array<std::array<double, kPostrefSlots>, 3> d{};
  for (int32_t j = 0; j < image.obs_count; ++j) {
    if (code[static_cast<size_t>(j)] != 4) continue;
    const auto o = static_cast<size_t>(image.obs_offset + j);
    const ObservedIndices& h = t.hkl[o];
    if (refi_grad(hkl_of(h), h[3], ncell, current, prep, kLdder, der, pred) != 0) {
      // Drops the observation for all later steps and rounds, and from the NACC that refxyi counts
      // at the end.
      code[static_cast<size_t>(j)] = 0;
      continue;
    }
    const ObservationRecord& r = t.rec[o];
    const int32_t u = t.unique[o];
    if (u <= 0) internal_error(" !!! ERROR !!! ASSERT VIOLATION #2 in \"REFI_STEP\"");
    const float sp = sigma_prime(t, r, u);
    const double f = t.ref1[static_cast<size_t>(u - 1)] / static_cast<double>(sp);
    // Scales the whole third column, value and derivatives alike, from Q to an intensity in units
    // of sigma'; the residual then only needs IOBS / sp subtracted.
    for (int32_t i = 0; i < kLdder; ++i) der[static_cast<size_t>(i + 2 * kLdder)] *= f;
    const std::array<double, 3> res{der[0] - static_cast<float>(r.XOBS * t.qx),
                                    der[static_cast<size_t>(kLdder)] - static_cast<float>(r.YOBS * t.qy),
                                    der[static_cast<size_t>(2 * kLdder)] - r.IOBS / sp};
    // The fourth observed index is the 1-based detector segment.
    const int32_t seg = items.segment(h[3] - 1);
    for (size_t c = 0; c < 3; ++c) {
      ss[c] += res[c] * res[c];
      current[static_cast<size_t>(seg) + c] += res[c] * res[c];
    }
    // The two counts, for positions and for intensities, rise together here, but refxyi weights
    // RMSXY and RMSI with them separately.
    current[static_cast<size_t>(seg + 3)] += 1.0;
    current[static_cast<size_t>(seg + 4)] += 1.0;

    for (size_t c = 0; c < 3; ++c) {
      const double* col = der.data() + c * kLdder;
      for (int32_t i = 0; i < nv; ++i) {
        d[c][static_cast<size_t>(i)] = slot_derivative(col, free[static_cast<size_t>(i)], current);
      }
      // A residual type without weight still counts in the segment statistics above, but adds
      // nothing to the equations.
      if (!(w[c] != 0.0)) continue;
      for (int32_t jj = 0; jj < nv; ++jj) {
        const double dj = w[c] * d[c][static_cast<size_t>(jj)];
        // The right-hand side is the negative gradient, so the solution is the shift to add, not
        // to subtract.
        work.rhs[static_cast<size_t>(jj)] -= dj * res[c];
        // Only the upper triangle (ii <= jj) is summed, as the packed storage holds each pair
        // once.
        for (int32_t ii = 0; ii <= jj; ++ii) work.normal[packed_index(ii, jj)] += dj * d[c][static_cast<size_t>(ii)];
      }
    }
  }

  for (int32_t k = 0; k < nseg; ++k) {
    const auto at = static_cast<size_t>(items.segment(k));
    const double n = current[at + 3];
    // Turns sums into RMS values; a segment without observations gets 0 instead of a division by
    // zero.
    for (size_t c = 0; c < 3; ++c) current[at + c] = n >= 1.0 ? std::sqrt(current[at + c] / n) : 0.0;
  }
  // Largest relative change of a weighted sum since the weights were set. If a sum falls from 4 to
  // 3, its weight is 0.25 and the value is |0.75 - 1| = 0.25; in the first step of a round it is
  // close to 0.
  double conv = 0.0;
  for (size_t c = 0; c < 3; ++c)
    if (w[c] > 0.0) conv = std::max(conv, std::fabs(w[c] * ss[c] - 1.0));
  current[static_cast<size_t>(items.convergence())] = conv;
  current[static_cast<size_t>(items.func())] = w[0] * ss[0] + w[1] * ss[1] + w[2] * ss[2];
  current[static_cast<size_t>(items.shift())] = 0.0;
  std::copy(current.begin(), current.end(), next.begin());
  // The shift is stored with the parameters it starts from, not with the ones it leads to, so
  // refxyi can ask whether leaving its best set is still worthwhile.
  current[static_cast<size_t>(items.shift())] =
      refi_shft(refg, ncell, prep, current, next, work.normal, work.rhs);
}

// Must run after refi_step and before `current` is overwritten, since it prints the statistics
// that step left in the vector.
void trace_step(const RefineItems& items, std::span<const double> p, int32_t round, int32_t step) {
  out_line("");
  out_line(fmt::format("(' Returning from REFI_STEP at IROUND,ICYCLE::',2I5)", round, step));
  using P = PredparmLayout;
  const auto v3 = [&](int32_t at) { return get3(p, at); };
  out_line(fmt::format("(' POLPLA=',3F10.5,' POL=',F8.4,' AIR=',ES10.3,' SENSOR=',ES10.3)", v3(P::polpla),
                       p[P::pol], p[P::air], p[P::sensor]));
  out_line(fmt::format("(' DPHI=',F10.5,' AXIS=',3F10.5)", p[P::dphi], v3(P::axis)));
  out_line(fmt::format("(' S0=',3F12.7)", v3(P::s0)));
  out_line(fmt::format("(' A*=',3F10.6,' B*=',3F10.6,' C*=',3F10.6)", v3(P::bstar), v3(P::bstar + 3),
                       v3(P::bstar + 6)));
  out_line(fmt::format("(' MOSAICITY=',2ES12.4,' B-FACTOR=',F10.4,' SCALE=',ES12.4,' QX=',F9.6,' QY=',F9.6)",
                       p[P::mosaicity], p[P::mosaicity + 1], p[P::bfactor], p[P::scale], p[P::qx], p[P::qy]));
  out_line(fmt::format("(' Origin (mm) of detector system  D0=',3F10.3)", v3(P::d0)));
  out_line(fmt::format("(' Detector X-axis: ',3F10.5,' Detector Y-axis: ',3F10.5,' Detector normal: ',3F10.5)",
                       v3(P::ed), v3(P::ed + 3), v3(P::ed + 6)));
  const PredparmLayout lay{items.nseg};
  for (int32_t k = 0; k < items.nseg; ++k)
    out_line(fmt::format("(' d1=',3F10.5,' d2=',3F10.5,' d3=',3F10.5,' d0=',3F10.3)", v3(lay.seg_axes(k)),
                         v3(lay.seg_axes(k) + 3), v3(lay.seg_axes(k) + 6), v3(lay.seg_offset(k))));
  for (int32_t k = 0; k < items.nseg; ++k) {
    const auto at = static_cast<size_t>(items.segment(k));
    out_line(fmt::format("(' RMS(X)=',F10.2,'mm',' RMS(Y)=',F10.2,' mm  RMS(I)=',ES10.2,' NACCS=',2F10.0)",
                         p[at], p[at + 1], p[at + 2], p[at + 3], p[at + 4]));
  }
  out_line(fmt::format("(' FUNC=',F15.6)", p[static_cast<size_t>(items.func())]));
  out_line(fmt::format("(' max|shift|=',ES15.4)", p[static_cast<size_t>(items.shift())]));
  out_line(fmt::format("(' convergence of weighting scheme ',ES15.4)", p[static_cast<size_t>(items.convergence())]));
}

}  // namespace

double slot_derivative(const double* column, int32_t slot, std::span<const double> predparm) {
  // Row 0 is the model value, so a slot below 16 is simply its own row number.
  if (slot < 16) return column[slot];
  // Chain rule: a shift along detector axis e moves the origin by e[0], e[1], e[2] in the
  // laboratory, so the three rows are summed with these factors. Slot 17 reads the axis at ed + 3.
  const DVec3 e = get3(predparm, PredparmLayout::ed + 3 * (slot - 16));
  return column[DerRows::shift] * e[0] + column[DerRows::shift + 1] * e[1] + column[DerRows::shift + 2] * e[2];
}

std::array<int32_t, kPostrefSlots> refine_slots(std::string_view refjob, int32_t ics, int32_t n4) {
  std::array<bool, kPostrefSlots> want{};
  auto ask = [&](int32_t first, int32_t last) {
    for (int32_t s = first; s <= last; ++s) want[static_cast<size_t>(s - 1)] = true;
  };
  if (has(refjob, " SKALA")) ask(1, 1);
  if (has(refjob, " B-FACTOR")) ask(2, 2);
  if (has(refjob, " MOSAICITY")) ask(3, 4);
  const bool beam = has(refjob, " BEAM"), cell = has(refjob, " CELL");
  if (beam) ask(5, 6);
  if (has(refjob, " ORIENTATION")) ask(7, 9);
  // A crystal system with 6 free constants asks for slots 10 to 15, one with a single constant
  // only for slot 10.
  if (cell && ncs(ics) > 0) ask(10, 9 + ncs(ics));
  if (has(refjob, " POSITION")) {
    if (!beam) ask(16, 17);
    if (!cell) ask(18, 18);
  }
  std::array<int32_t, kPostrefSlots> refg{};
  int32_t requested = 0, nv = 0;
  for (int32_t s = 0; s < kPostrefSlots; ++s) {
    if (!want[static_cast<size_t>(s)]) continue;
    ++requested;
    // The count of requested slots goes on after a refusal, so once one slot is refused all later
    // ones are too and the numbers stay consecutive. With n4 = 10 the first three are kept (3, 6,
    // 9) and the fourth, needing 12, stays fixed.
    if (n4 >= 3 * requested) refg[static_cast<size_t>(s)] = ++nv;
  }
  return refg;
}

double refi_shft(std::span<const int32_t, kPostrefSlots> refg, int32_t ncell, const RefPrep& prep,
                 std::span<const double> current, std::span<double> next, std::span<double> a,
                 std::span<double> b) {
  std::copy(current.begin(), current.end(), next.begin());
  int32_t nv = 0;
  for (int32_t s = 0; s < kPostrefSlots; ++s) {
    const int32_t g = refg[static_cast<size_t>(s)];
    if (g == 0) continue;
    // Solution element g - 1 is later read back through this numbering, so a gap or a swap would
    // hand shifts to the wrong slots.
    if (g != nv + 1) internal_error(" !!! ERROR !!! ASSERT VIOLATION \"REFI_SHFT\"");
    ++nv;
  }
  std::array<double, kPostrefSlots> sc{};
  double acc = 0.0;
  if (nv >= 1) {
    for (int32_t i = 0; i < nv; ++i) {
      const double nii = a[packed_index(i, i)];
      // Scaling by the diagonal makes parameters of different units comparable. A slot without any
      // derivative gets factor 0: its row and right-hand side vanish and its shift is 0.
      sc[static_cast<size_t>(i)] = nii > 0.0 ? 1.0 / std::sqrt(nii) : 0.0;
      b[static_cast<size_t>(i)] *= sc[static_cast<size_t>(i)];
    }
    for (int32_t j = 0; j < nv; ++j) {
      // The scaled gradient must be read here, because the solution replaces it in b.
      acc = std::max(acc, std::fabs(b[static_cast<size_t>(j)]));
      for (int32_t i = 0; i <= j; ++i) a[packed_index(i, j)] *= sc[static_cast<size_t>(i)] * sc[static_cast<size_t>(j)];
      // Slightly more than the scaled value 1, which damps the step and keeps a vanished row
      // solvable. For one slot with a = 4 and b = 8, the factor is 0.5, b becomes 4, x = 4 / 1.001
      // = 3.996 and the shift is 1.998 instead of 2.
      a[packed_index(j, j)] = 1.001;
    }
    dgels(1.0e-5, nv, 1, a, b);
  }
  std::array<double, kPostrefSlots + 1> shift{};  // 1-based slots
  for (int32_t s = 0; s < kPostrefSlots; ++s) {
    const int32_t g = refg[static_cast<size_t>(s)];
    if (g == 0) continue;
    const double x = b[static_cast<size_t>(g - 1)];
    // Undoes the scaling, while the returned maximum is taken from x before that. Without free
    // slots all shifts and the result are 0, which ends the round in refxyi.
    shift[static_cast<size_t>(s + 1)] = sc[static_cast<size_t>(g - 1)] * x;
    acc = std::max(acc, std::fabs(x));
  }

  auto at = [&](int32_t i) -> double& { return next[static_cast<size_t>(i)]; };
  at(PredparmLayout::bfactor) += shift[2];
  // The first mosaicity is held above zero; the second one and the scale may reach zero but not go
  // below.
  at(PredparmLayout::mosaicity) = std::max(at(PredparmLayout::mosaicity) + shift[3], 1.0e-6);
  at(PredparmLayout::mosaicity + 1) = std::max(at(PredparmLayout::mosaicity + 1) + shift[4], 0.0);
  at(PredparmLayout::scale) = std::max(at(PredparmLayout::scale) + shift[1], 0.0);

  const DVec3 s0 = get3(current, PredparmLayout::s0);
  DVec3 s1{};
  for (size_t c = 0; c < 3; ++c) s1[c] = s0[c] + shift[5] * prep.ds0[0][c] + shift[6] * prep.ds0[1][c];
  const double g0 = dot(s0, s0), g1 = dot(s1, s1);
  if (!(g0 > 0.0) || !(g1 > 0.0)) return -1.0;
  // Brings the shifted beam back to its old length, so the step changes only its direction.
  const double f = std::sqrt(g0) / std::sqrt(g1);
  put3(next, PredparmLayout::s0, {s1[0] * f, s1[1] * f, s1[2] * f});

  DMat3 rot{};
  if (smallrot({shift[7], shift[8], shift[9]}, rot) != 0) return -1.0;
  const int32_t nc = std::clamp(ncell, 0, kMaxCellParameters);
  for (int32_t j = 0; j < 3; ++j) {
    // The cell changes are added to the unrotated column first and the sum is then rotated, so the
    // small rotation also acts on the changed cell. Column j is one reciprocal axis.
    DVec3 col = get3(current, PredparmLayout::bstar + 3 * j);
    for (int32_t c = 0; c < nc; ++c) {
      const DVec3 dc = column(prep.daa[static_cast<size_t>(3 + c)], j);
      for (size_t q = 0; q < 3; ++q) col[q] += shift[static_cast<size_t>(10 + c)] * dc[q];
    }
    put3(next, PredparmLayout::bstar + 3 * j, matvec(rot, col));
  }

  DVec3 d0 = get3(current, PredparmLayout::d0);
  for (int32_t k = 0; k < 3; ++k) {
    // Slots 16 to 18 are shifts along the detector axes, so each is spread over the laboratory
    // components of D0.
    const DVec3 e = get3(current, PredparmLayout::ed + 3 * k);
    for (size_t q = 0; q < 3; ++q) d0[q] += shift[static_cast<size_t>(16 + k)] * e[q];
  }
  put3(next, PredparmLayout::d0, d0);
  return acc;
}

PostrefResult refxyi(const PostrefTables& t, std::string_view refjob, int32_t image_number,
                     int32_t choice, int32_t max_steps, const InputFileData& file,
                     ImageParameters& image, PostrefWork& work) {
  PostrefResult res;
  const bool traced = image_number == t.traced;
  const int32_t nseg = static_cast<int32_t>(file.segments.size());
  const int32_t nrfl = image.obs_count;
  const Difparm& dp = image.DIFPARM;
  // Returns with NACC 0 and the image untouched.
  if (nrfl < 7 || max_steps < 1 || choice < 1) return res;
  if (!(t.qx > 0.0f) || !(t.qy > 0.0f) || nseg < 1) {
    res.NACC = -1;
    return res;
  }
  if (!(dp[DifparmLayout::mosaicity] > 0.0f) || !(dp[DifparmLayout::scale] > 0.0f)) {
    res.NACC = -2;
    return res;
  }
  // Set ahead for the beam test below; setparm's status replaces it.
  res.NACC = -4;
  const float beam2 = dp[0] * dp[0] + dp[1] * dp[1] + dp[2] * dp[2];
  if (!(beam2 > 0.0f)) return res;

  work.code.resize(static_cast<size_t>(nrfl));
  std::array<int32_t, 5> counts{};
  const int32_t n4 = use_codes(t, image, work.code, counts);
  if (traced) {
    out_line(fmt::format("(' REFXYI: NRFL=',I6,' NACCEPTED=',5I6)", nrfl, counts));
  }
  const std::array<int32_t, kPostrefSlots> refg = refine_slots(refjob, t.ics, n4);
  int32_t nv = 0;
  bool geometry = false;
  for (int32_t s = 0; s < kPostrefSlots; ++s) {
    if (refg[static_cast<size_t>(s)] == 0) continue;
    ++nv;
    // s is 0-based, so this is true for slots 5 and up: beam, orientation, cell and position.
    geometry = geometry || s >= 4;
  }
  const int32_t refmode = geometry ? 1 : 3;
  const RefineItems items{nseg};
  const int32_t npar = items.npar();
  if (traced) {
    out_line("");
    out_line(fmt::format("(' === Starting ',I3,' rounds of REFINE in REFMODE=',I1)", kPostrefRounds, refmode));
    out_line(fmt::format("('     NEKPARM=',I5,' MXVAR=',I5,' NRFL=',I6)", npar, kPostrefSlots, nrfl));
    out_line("     REFJOB=" + std::string(trim_right(refjob)));
    for (int32_t s = 0; s < kPostrefSlots; ++s)
      out_line(fmt::format("(' REFG(',I2,')=',I3)", s + 1, refg[static_cast<size_t>(s)]));
  }

  work.current.assign(static_cast<size_t>(npar), 0.0);
  work.best.assign(static_cast<size_t>(npar), 0.0);
  work.next.assign(static_cast<size_t>(npar), 0.0);
  // Taken after the assign calls, which may move the storage.
  std::span<double> current(work.current), best(work.best), next(work.next);
  res.NACC = setparm(file.FRACTION_OF_POLARIZATION, file.POLARIZATION_PLANE_NORMAL, image.DIFPARM, t.qx,
                     t.qy, image, file.segments, current);
  if (res.NACC != 0) return res;

  for (int32_t round = 1; round <= kPostrefRounds; ++round) {
    const ChiSums chi = refi_chiq(t, image, work.code, current);
    if (chi.n < 1) {
      res.NACC = 0;
      if (traced) out_line(fmt::format("(' >>> REFI_CHIQ  at: IROUND=',I5,' ERROR=',I5)", round, chi.n));
      return res;
    }
    std::array<double, 3> w{};
    // With sums 4, 2 and 50 the weights are 0.25, 0.5 and 0.02, and FUNC starts at 3. A sum of
    // zero switches its type off.
    for (size_t c = 0; c < 3; ++c) w[c] = chi.ss[c] > 0.0 ? 1.0 / chi.ss[c] : 0.0;
    // With only scale, B-factor and mosaicity free, the spot positions have no say in the fit.
    if (refmode == 3) w[0] = w[1] = 0.0;

    double func0 = 0.0, fbest = 0.0;
    for (int32_t step = 1; step <= max_steps; ++step) {
      if (traced) out_line(fmt::format("(' >>> call REFI_STEP at: IROUND=',I5,' ICYCLE=',I5)", round, step));
      refi_step(t, image, refjob, refg, w, work.code, current, next, work, nseg);
      if (traced) trace_step(items, current, round, step);
      const double func = current[static_cast<size_t>(items.func())];
      // The first step sets the mark for the round. `best` must be saved before `current` is
      // replaced by the proposal.
      if (step == 1) {
        func0 = fbest = func;
        std::copy(current.begin(), current.end(), best.begin());
        std::copy(next.begin(), next.end(), current.begin());
      }
      // A negative or undefined objective is a failed step.
      if (!(func >= 0.0) || func > fbest) break;
      // Only a strictly lower FUNC moves on; a rise has already ended the round with `best`
      // intact.
      if (func < fbest) {
        fbest = func;
        std::copy(current.begin(), current.end(), best.begin());
        std::copy(next.begin(), next.end(), current.begin());
      }
      // Also true for the -1 of a step that could not be applied, which then shows up in z below.
      if (best[static_cast<size_t>(items.shift())] < kShiftLimit) break;
    }
    double naccr = 0.0;
    for (int32_t k = 0; k < nseg; ++k) naccr += best[static_cast<size_t>(items.segment(k) + 3)];
    // Negative if either the objective or the step belonging to the best parameters failed.
    const double z = std::min(fbest, best[static_cast<size_t>(items.shift())]);
    // Not positive when FUNC fell by at least 0.001: from 3 to 2.9 gives -0.099 and another round,
    // from 3 to 2.9995 gives 0.0005 and the end.
    const double x = fbest - func0 + 0.001;
    if (traced)
      out_line(fmt::format("(' >>> END-OF IROUND=',I5,' Z=',ES11.3,' I=',I5,' X=',ES11.3)", round, z,
                           static_cast<int32_t>(naccr) - 16, x));
    if (!(z >= 0.0)) {
      res.NACC = -3;
      return res;
    }
    // A new round also needs three observations per free slot. It forms new weights, so FUNC
    // values of different rounds cannot be compared and the search starts afresh.
    if (!(naccr >= 3.0 * nv && x <= 0.0 && round < kPostrefRounds)) break;
    // The next round starts from the best parameters met so far.
    std::copy(best.begin(), best.end(), current.begin());
  }

  // Write-back, group by group.
  Difparm& out = image.DIFPARM;
  if (has(refjob, " BEAM"))
    for (int32_t c = 0; c < 3; ++c) out[static_cast<size_t>(c)] = static_cast<float>(best[static_cast<size_t>(PredparmLayout::s0 + c)]);
  // Orientation and cell share one reciprocal matrix, so naming either writes all three real axes
  // back. The determinant must be positive for the inverse to exist and keep its handedness.
  if (has(refjob, " ORIENTATION") || has(refjob, " CELL")) {
    Mat3 m{};
    for (size_t i = 0; i < 9; ++i) m[i] = static_cast<float>(best[static_cast<size_t>(PredparmLayout::bstar) + i]);
    const Inverse3 inv = invers(m);
    if (!(inv.det > 0.0f)) {
      res.NACC = -3;
      return res;
    }
    // Column j of the inverse's transpose... DIFPARM holds a, b, c by
    // component: the rows of M^-1 are a, b, c.
    for (int32_t v = 0; v < 3; ++v)
      for (int32_t c = 0; c < 3; ++c)
        out[static_cast<size_t>(DifparmLayout::basis + 3 * v + c)] = inv.b[static_cast<size_t>(v + 3 * c)];
  }
  if (has(refjob, " MOSAICITY")) {
    out[DifparmLayout::mosaicity] = static_cast<float>(best[PredparmLayout::mosaicity]);
    out[DifparmLayout::mosaicity + 1] = static_cast<float>(best[PredparmLayout::mosaicity + 1]);
  }
  if (has(refjob, " B-FACTOR")) out[DifparmLayout::bfactor] = static_cast<float>(best[PredparmLayout::bfactor]);
  if (has(refjob, " SKALA")) out[DifparmLayout::scale] = static_cast<float>(best[PredparmLayout::scale]);
  if (has(refjob, "POSITION")) {
    const DVec3 d0 = get3(best, PredparmLayout::d0);
    const DVec3 ex{image.ED[0], image.ED[1], image.ED[2]}, ey{image.ED[3], image.ED[4], image.ED[5]},
        en{image.ED[6], image.ED[7], image.ED[8]};
    // D0 is split along the detector axes and turned from mm into pixels. With axes along the
    // laboratory's, D0 = (-100, -90, 150) and 0.1 mm pixels, ORGX is 1000, ORGY 900 and F 150.
    image.ORGX = static_cast<float>(-dot(d0, ex) / t.qx);
    image.ORGY = static_cast<float>(-dot(d0, ey) / t.qy);
    image.F = static_cast<float>(dot(d0, en));
  }

  double sxy = 0.0, nxy = 0.0, si = 0.0, ni = 0.0;
  for (int32_t k = 0; k < nseg; ++k) {
    const auto at = static_cast<size_t>(items.segment(k));
    const double cxy = std::nearbyint(best[at + 3]), ci = std::nearbyint(best[at + 4]);
    const double rx = best[at] / t.qx, ry = best[at + 1] / t.qy;
    // Squares are weighted by the counts: 10 observations with a squared distance of 1 and 30 with
    // 4 give sqrt(130 / 40) = 1.80 pixels.
    sxy += cxy * (rx * rx + ry * ry);
    nxy += cxy;
    si += ci * best[at + 2] * best[at + 2];
    ni += ci;
  }
  res.RMSXY = nxy > 0.0 ? static_cast<float>(std::sqrt(sxy / nxy)) : 0.0f;
  res.RMSI = ni > 0.0 ? static_cast<float>(std::sqrt(si / ni)) : 0.0f;
  // Holds the convergence of the weights at the best parameters, not a gradient.
  res.MAXGRAD = static_cast<float>(best[static_cast<size_t>(items.convergence())]);
  res.NACC = static_cast<int32_t>(std::count(work.code.begin(), work.code.end(), int8_t{4}));
  return res;
}

}  // namespace zirp
