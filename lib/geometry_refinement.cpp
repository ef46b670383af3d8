// Detector projection of a diffracted beam S on segment k, pixel (0, 0) at
// D = D0 + O_k, and its derivatives: segment_projection.hpp. The Ewald
// residual is T = (S - S0 - x0) 57.2957795/|x0|, the chord between the
// lattice point and its place on the sphere in degrees.
//
// Normal equations: each residual adds g g^T to the packed matrix and
// -residual g to the right-hand side, g being its derivatives over the free
// parameters in map order.
#include "lib/geometry_refinement.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lib/ewald_rotation.hpp"
#include "lib/fatal.hpp"
#include "lib/normal_equations.hpp"
#include "lib/robust_stats.hpp"
#include "lib/segment_projection.hpp"
#include "lib/symmetry.hpp"

namespace zirp {
namespace {

// 180/pi. A misfit divided by |x0| is a small angle in radians, and this factor turns it into
// degrees.
constexpr double kEwaldDegrees = 57.2957795;
// Tested twice in refxytau, after the preselection and again after the outlier rejection. With
// fewer spots it returns 0 and leaves the geometry untouched.
constexpr int32_t kMinSpots = 16;
constexpr int32_t kGlobalPacked = static_cast<int32_t>(packed_size(kGlobalEntries));
constexpr int32_t kSegmentPacked = static_cast<int32_t>(packed_size(kSegmentEntries));

bool contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

// Each row of m holds three coefficients followed by a constant that is added to the index. With m
// = {0,1,0,0, 1,0,0,0, 0,0,-1,0} the reflection (1,2,3) becomes (2,1,-3).
std::array<int32_t, 3> reindex(const std::array<int32_t, 12>& m, int32_t h, int32_t k, int32_t l) {
  std::array<int32_t, 3> r{};
  for (int j = 0; j < 3; ++j)
    r[j] = m[4 * j] * h + m[4 * j + 1] * k + m[4 * j + 2] * l + m[4 * j + 3];
  return r;
}

// Covers the 3 x 3 coefficients and ignores the constants. The entries are widened before
// multiplying, so their products are formed in 64 bits. Zero means that different reflections can
// collapse onto the same indices, and refxytau then gives up with -1.
int64_t reindex_determinant(const std::array<int32_t, 12>& m) {
  auto e = [&m](int i, int j) { return static_cast<int64_t>(m[4 * i + j]); };
  return e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) -
         e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
         e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
}

DVec3 to_double(const Vec3& v) { return {v[0], v[1], v[2]}; }

DMat3 to_double(const Mat3& m) {
  DMat3 d{};
  for (int i = 0; i < 9; ++i) d[i] = m[i];
  return d;
}

DVec3 lincomb(double a, const DVec3& x, double b, const DVec3& y) {
  return {a * x[0] + b * y[0], a * x[1] + b * y[1], a * x[2] + b * y[2]};
}

// Adds one residual row: g (n derivatives in map order) and residual r.
void add_row(std::span<double> a, std::span<double> rhs, const double* g, int32_t n, double r) {
  // Column p is stored down to its diagonal. The packed position does not depend on the order of
  // the matrix, so a row with fewer parameters than the map has entries fills the leading part of
  // the storage.
  for (int32_t p = 0; p < n; ++p) {
    rhs[p] -= r * g[p];
    double* col = &a[packed_index(0, p)];
    for (int32_t q = 0; q <= p; ++q) col[q] += g[q] * g[p];
  }
}

// The derivatives of the free entries of `map` in number order.
int32_t gather(std::span<const int32_t> map, const double* rows, double* g) {
  // Relies on the map numbering its free entries upwards in entry order, so the n-th one found is
  // parameter n. With map {1,2,0,0,0,3} the entries 0, 1 and 5 go to g[0], g[1] and g[2].
  int32_t n = 0;
  for (std::size_t e = 0; e < map.size(); ++e)
    if (map[e] > 0) g[n++] = rows[e];
  return n;
}

// 0 when every value is finite, NaN otherwise.
double finite_probe(std::span<const double> x) {
  // A finite value times zero is zero, while an infinity or a NaN gives NaN, which then survives
  // the sum. Callers can therefore add several probes and test once against 0. This needs IEEE
  // arithmetic: a build that assumes finite math may reduce it to a constant.
  double probe = 0.0;
  for (const double v : x) probe += v * 0.0;
  return probe;
}

bool all_finite(std::span<const double> x) { return finite_probe(x) == 0.0; }

// Weighted sum of the x, y and (with three terms) Ewald values.
double combine(const std::array<double, 3>& wgt, int nterms, double x, double y, double e) {
  const double xy = wgt[0] * x + wgt[1] * y;
  return nterms == 3 ? xy + wgt[2] * e : xy;
}

// Copy of the refinement vector's geometry from the caller's values.
void fill_refvec(const RefinementRequest& req, const ImageGeometry& geom, const DMat3& bstar,
                 std::span<double> v) {
  // Turns origins and distances into vectors, which the cycles can shift without knowing pixel
  // origins. write_back inverts each formula here, so the two must be changed together.
  const int32_t nseg = static_cast<int32_t>(geom.segments.size());
  const RefvecLayout lay{nseg};
  std::fill(v.begin(), v.end(), 0.0);
  put3(v, RefvecLayout::rotax, to_double(req.rotax));
  put3(v, RefvecLayout::s0, to_double(geom.beam));
  put33(v, RefvecLayout::bstar, bstar);
  const DMat3 ed = to_double(geom.ED);
  const DVec3 ex = column(ed, 0), ey = column(ed, 1), en = column(ed, 2);
  const double qx = req.qx, qy = req.qy;
  DVec3 d0{};
  // Lab position of pixel (0, 0): go F along the normal, then back from the origin pixel along
  // both axes. With ORGX = 500 and qx = 0.1 the x part is -50.
  for (int i = 0; i < 3; ++i)
    d0[i] =
        double(geom.F) * en[i] - double(geom.ORGX) * qx * ex[i] - double(geom.ORGY) * qy * ey[i];
  put3(v, RefvecLayout::d0, d0);
  put33(v, RefvecLayout::ed, ed);
  for (int32_t k = 0; k < nseg; ++k) {
    const DetectorSegment& s = geom.segments[k];
    // The segment axes are given relative to the detector frame, so the product with ed puts them
    // in the lab frame, one axis per column. The offset below uses these lab axes.
    const DMat3 axes = matmul(ed, to_double(s.eds));
    const DVec3 sx = column(axes, 0), sy = column(axes, 1), sn = column(axes, 2);
    DVec3 o{};
    for (int i = 0; i < 3; ++i)
      o[i] = double(s.fs) * sn[i] - double(s.orgxs) * qx * sx[i] - double(s.orgys) * qy * sy[i];
    put33(v, lay.seg_axes(k), axes);
    put3(v, lay.seg_offset(k), o);
  }
}

}  // namespace

// 1 refines beam, orientation or cell (with detector shifts if asked), 2 the single segments, 3
// the detector shifts alone, 0 nothing. The words of mode 1 win over SEGMENT and POSITION.
int32_t refinement_mode(std::string_view refine) {
  if (contains(refine, "BEAM") || contains(refine, "ORIENTATION") || contains(refine, "CELL"))
    return 1;
  if (!contains(refine, "SEGMENT")) return contains(refine, "POSITION") ? 3 : 0;
  return contains(refine, "POSITION") ? 3 : 2;
}

// First marks the free entries with 1, then replaces the marks by running numbers, and returns how
// many there are. The words are matched with a leading blank in mode 1, so refine must hold a
// blank before each of them, which refinement_mode does not ask for.
int32_t global_parameter_map(std::string_view refine, int32_t mode, int32_t ncell,
                             std::span<int32_t, kGlobalEntries> map) {
  std::fill(map.begin(), map.end(), 0);
  if (mode == 3) {
    map[kFirstShiftEntry] = map[kFirstShiftEntry + 1] = map[kFirstShiftEntry + 2] = 1;
  } else if (mode == 1) {
    const bool beam = contains(refine, " BEAM");
    const bool cell = contains(refine, " CELL");
    if (beam) map[0] = map[1] = 1;
    if (contains(refine, " ORIENTATION")) map[2] = map[3] = map[4] = 1;
    for (int32_t c = 0; c < std::clamp(ncell, 0, kMaxCellParameters); ++c)
      map[kFirstCellEntry + c] = 1;
    // A beam tilt and a sideways detector shift move the spots almost alike, as do a change of
    // cell size and one of distance. Freeing both of a pair would make the normal matrix nearly
    // singular, so the shift stays fixed. " BEAM POSITION" gives three parameters: two for the
    // beam and the shift along the normal.
    if (contains(refine, " POSITION")) {
      if (!beam) map[kFirstShiftEntry] = map[kFirstShiftEntry + 1] = 1;
      if (!cell) map[kFirstShiftEntry + 2] = 1;
    }
  }
  int32_t n = 0;
  // Numbering in entry order is what gather relies on. It also puts the beam, orientation and cell
  // parameters before the shifts, as refstep needs for its Ewald rows.
  for (int32_t& e : map)
    if (e != 0) e = ++n;
  return n;
}

// Numbers start again at 1 for each segment because each has a normal matrix of its own. Entries 0
// to 2 are shifts and 3 to 5 turns, so a job with ORIENTATION alone gives {0,0,0,1,2,3}. A segment
// with fewer than minsegobs spots keeps zeros and is not moved.
void segment_parameter_map(std::span<const std::string_view> refjobs,
                           std::span<const int32_t> nused, int32_t minsegobs,
                           std::span<int32_t> map) {
  std::fill(map.begin(), map.end(), 0);
  for (std::size_t k = 0; k < refjobs.size(); ++k) {
    if (nused[k] < minsegobs) continue;
    int32_t* m = &map[kSegmentEntries * k];
    int32_t n = 0;
    if (contains(refjobs[k], "POSITION"))
      for (int j = 0; j < 3; ++j) m[j] = ++n;
    if (contains(refjobs[k], "ORIENTATION"))
      for (int j = 3; j < 6; ++j) m[j] = ++n;
  }
}

// Expects ds[0] to hold the diffracted beam and ds[1 + e] its derivative for entry e. Returns
// false when the beam runs parallel to the segment plane and has no intersection. Mode 2 fills sdx
// and sdy, the other modes dx, dy and dt.
bool spot_rows(std::span<const double> v, int32_t nseg, int32_t k, int32_t mode, int32_t ncell,
               const DVec3& h, const RefPrep& prep, const BeamDerivatives& ds, SpotRows& out) {
  const RefvecLayout lay{nseg};
  const DVec3& s = ds[0];
  SegmentPlane plane;
  plane.ax = get3(v, lay.seg_axes(k));
  plane.ay = get3(v, lay.seg_axes(k) + 3);
  plane.an = get3(v, lay.seg_axes(k) + 6);
  plane.d = lincomb(1.0, get3(v, RefvecLayout::d0), 1.0, get3(v, lay.seg_offset(k)));
  const SegmentPoint q = segment_point(plane, s);
  if (q.sn == 0.0) return false;
  out.x = q.x;
  out.y = q.y;

  const DVec3 s0 = get3(v, RefvecLayout::s0);
  const DVec3 x0 = matvec(get33(v, RefvecLayout::bstar), h);
  // Needs x0 different from zero; preselect drops such reflections at the starting geometry. The
  // derivatives below treat f as a constant, which leaves out a term proportional to the residual
  // itself.
  const double f = kEwaldDegrees / std::sqrt(dot(x0, x0));
  for (int i = 0; i < 3; ++i) out.t[i] = (s[i] - s0[i] - x0[i]) * f;

  // Moving a segment changes neither the beam nor the lattice, so the Ewald residual has no
  // derivatives here and serves the statistics alone.
  if (mode == 2) {
    for (int j = 0; j < 3; ++j) {
      const PointMove shift = plane_shift(plane, q, get3(v, RefvecLayout::ed + 3 * j));
      out.sdx[j] = shift.dx;
      out.sdy[j] = shift.dy;
      const PointMove turn = plane_turn(plane, q, s, j);
      out.sdx[3 + j] = turn.dx;
      out.sdy[3 + j] = turn.dy;
    }
    return true;
  }
  // Cell entries from ncell up to the first shift entry are not written. refstep probes the whole
  // rows, so whatever they hold at the start has to be finite.
  const int32_t nmove = kFirstCellEntry + std::clamp(ncell, 0, kMaxCellParameters);
  for (int32_t e = 0; e < nmove; ++e) {
    const DVec3& dsp = ds[1 + e];
    const PointMove m = beam_move(plane, q, dsp);
    out.dx[e] = m.dx;
    out.dy[e] = m.dy;
    // The first two entries move the incident beam S0; the later ones change the reciprocal basis
    // and so move the lattice point of h. Either movement is subtracted from that of the
    // diffracted beam.
    const DVec3 moved = e < 2 ? prep.ds0[e] : matvec(prep.daa[e - 2], h);
    for (int i = 0; i < 3; ++i) out.dt[e][i] = (dsp[i] - moved[i]) * f;
  }
  // A detector shift leaves the Ewald residual alone, so dt has no entry for it.
  for (int32_t j = 0; j < 3; ++j) {
    const PointMove shift = plane_shift(plane, q, get3(v, RefvecLayout::ed + 3 * j));
    out.dx[kFirstShiftEntry + j] = shift.dx;
    out.dy[kFirstShiftEntry + j] = shift.dy;
  }
  return true;
}

// One cycle: sums the residuals and normal equations of the flagged spots at geometry v, combines
// the terms into one system and writes the shifted geometry to proposed. Statistics, objective,
// change and step length go into v itself. The caller's weights are set here when all three are
// negative and otherwise kept, so that objectives of one pass can be compared.
void refstep(const RefineCycle& in, std::span<uint8_t> flags, std::span<double> v,
             std::span<double> proposed, std::array<double, 3>& wgt, CycleWork& work) {
  const RefvecLayout lay{in.nseg};
  // Every early return leaves the objective at -1, so a failed cycle cannot be taken for one with
  // a result.
  v[lay.objective()] = v[lay.step()] = v[lay.change()] = -1.0;
  const DVec3 rotax = get3(v, RefvecLayout::rotax);
  const double dphi = std::sqrt(dot(rotax, rotax));
  DVec3 axis = rotax;
  // A rotation vector that is almost zero stays as it is, which avoids dividing by zero.
  if (dphi > 0.001)
    for (double& a : axis) a /= dphi;
  const DVec3 s0 = get3(v, RefvecLayout::s0);
  const DMat3 bstar = get33(v, RefvecLayout::bstar);
  RefPrep prep;
  const int32_t ncell = refprep(in.refine, in.ics, s0, bstar, prep);
  if (ncell < 0) return;

  for (int i = 0; i < 3; ++i) {
    std::fill(work.a[i].begin(), work.a[i].end(), 0.0);
    std::fill(work.rhs[i].begin(), work.rhs[i].end(), 0.0);
  }
  std::array<double, 3> chiq{0.0, 0.0, 0.0};
  // Four slots per segment: sums of squares in x, y and Ewald residual, then the spot count. After
  // the spot loop the first three are turned into rms values.
  for (int32_t k = 0; k < in.nseg; ++k)
    for (int i = 0; i < 4; ++i) v[lay.seg_stats(k) + i] = 0.0;

  // Free parameters that move the Ewald residual: the entries before the
  // detector shifts, numbered first.
  int32_t newald = 0;
  if (in.mode == 1)
    for (int32_t e = 0; e < kFirstShiftEntry; ++e) newald += in.map[e] > 0 ? 1 : 0;

  const IndexedSpots& sp = *in.spots;
  BeamDerivatives ds;
  SpotRows rows;
  std::array<double, kGlobalEntries> gx, gy, ge;
  std::array<double, kFirstShiftEntry> comp;
  for (std::size_t j = 0; j < flags.size(); ++j) {
    if (flags[j] == 0) continue;
    const auto hi = reindex(in.reidx, sp.ih[j], sp.ik[j], sp.il[j]);
    const DVec3 h{double(hi[0]), double(hi[1]), double(hi[2])};
    const int32_t k = sp.iseg[j] - 1;
    // The order matters: gradients fills ds from this matrix, and spot_rows takes the diffracted
    // beam from ds[0].
    const DMat3 rotc = p_ewald(axis, dphi, h, s0, bstar);
    gradients(ncell, h, rotc, bstar, prep, s0, ds);
    if (!spot_rows(v, in.nseg, k, in.mode, ncell, h, prep, ds, rows)) {
      // Nothing sets the flag again, so the spot is also left out of the later cycles.
      flags[j] = 0;
      continue;
    }
    // Observed positions are in pixels, the predicted ones in the length unit of the pixel size,
    // so the residuals are lengths until refxytau divides by qx and qy.
    const double rx = rows.x - double(in.qx) * double(sp.xobs[j]);
    const double ry = rows.y - double(in.qy) * double(sp.yobs[j]);
    double probe = finite_probe(std::array<double, 5>{rx, ry, rows.t[0], rows.t[1], rows.t[2]});
    const double tt = dot(rows.t, rows.t);

    if (in.mode == 2) {
      probe += finite_probe(rows.sdx) + finite_probe(rows.sdy);
      // One value that is not finite ends the whole cycle, not just this spot, since it would
      // spoil the sums shared with the others.
      if (probe != 0.0) return;
      const auto map =
          in.map.subspan(static_cast<std::size_t>(kSegmentEntries) * k, kSegmentEntries);
      const int32_t n = gather(map, rows.sdx.data(), gx.data());
      gather(map, rows.sdy.data(), gy.data());
      // Start of the blocks of segment k in the packed matrix and the right-hand side. The x and y
      // rows use the same map, so one count n holds for both.
      const auto a0 = static_cast<std::size_t>(kSegmentPacked) * k;
      const auto r0 = static_cast<std::size_t>(kSegmentEntries) * k;
      add_row(work.a[0].subspan(a0), work.rhs[0].subspan(r0), gx.data(), n, rx);
      add_row(work.a[1].subspan(a0), work.rhs[1].subspan(r0), gy.data(), n, ry);
    } else {
      probe += finite_probe(rows.dx) + finite_probe(rows.dy);
      for (const DVec3& d : rows.dt) probe += finite_probe(d);
      if (probe != 0.0) return;
      const int32_t n = gather(in.map, rows.dx.data(), gx.data());
      gather(in.map, rows.dy.data(), gy.data());
      add_row(work.a[0], work.rhs[0], gx.data(), n, rx);
      add_row(work.a[1], work.rhs[1], gy.data(), n, ry);
      if (in.mode == 1 && newald > 0) {
        // The Ewald residual is a vector, so each component adds a row of its own over the same
        // parameters. These rows cover the first newald parameters, which lie in the leading part
        // of the packed matrix and so line up with the x and y systems.
        for (int c = 0; c < 3; ++c) {
          for (int32_t e = 0; e < kFirstShiftEntry; ++e) comp[e] = rows.dt[e][c];
          gather(in.map.first(kFirstShiftEntry), comp.data(), ge.data());
          add_row(work.a[2], work.rhs[2], ge.data(), newald, rows.t[c]);
        }
      }
    }
    chiq[0] += rx * rx;
    chiq[1] += ry * ry;
    chiq[2] += tt;
    double* st = &v[lay.seg_stats(k)];
    st[0] += rx * rx;
    st[1] += ry * ry;
    st[2] += tt;
    st[3] += 1.0;
  }
  if (!all_finite(chiq)) return;

  for (int32_t k = 0; k < in.nseg; ++k) {
    double* st = &v[lay.seg_stats(k)];
    // A positive sum implies a count of at least one, so the division is defined; a segment
    // without spots gets 0. A sum of 8 over 2 spots gives 2.
    for (int i = 0; i < 3; ++i) st[i] = st[i] > 0.0 ? std::sqrt(st[i] / st[3]) : 0.0;
  }
  const int nterms = in.mode == 1 ? 3 : 2;
  // Negative weights mean not yet set. The inverse sums make each nonzero term start at 1,
  // whatever its unit: sums {4, 9, 2} give {1/4, 1/9, 1/2} and an objective of 3. If a later cycle
  // has {2, 9, 1}, the objective is 2. A term whose sum is zero gets no weight.
  if (wgt[0] < 0.0 && wgt[1] < 0.0 && wgt[2] < 0.0) {
    for (int i = 0; i < 3; ++i) wgt[i] = i < nterms && chiq[i] != 0.0 ? 1.0 / chiq[i] : 0.0;
  }
  double change = 0.0, objective = 0.0;
  for (int i = 0; i < nterms; ++i) {
    // Largest relative departure of a term from its sum when the weights were set; 0.5 in the
    // example above.
    if (wgt[i] > 0.0) change = std::max(change, std::abs(wgt[i] * chiq[i] - 1.0));
    objective += wgt[i] * chiq[i];
  }

  // Combined system, into the x system.
  for (std::size_t e = 0; e < work.a[0].size(); ++e)
    work.a[0][e] = combine(wgt, nterms, work.a[0][e], work.a[1][e], work.a[2][e]);
  // The x system now holds the combined one and its own sums are lost. The next call clears the
  // systems before adding to them.
  for (std::size_t e = 0; e < work.rhs[0].size(); ++e)
    work.rhs[0][e] = combine(wgt, nterms, work.rhs[0][e], work.rhs[1][e], work.rhs[2][e]);
  if (!std::isfinite(objective) || !std::isfinite(change) || !all_finite(work.a[0]) ||
      !all_finite(work.rhs[0]))
    return;
  v[lay.change()] = change;
  v[lay.objective()] = objective;
  v[lay.step()] = 0.0;

  // Copied before the shifts are applied, so whatever is not refined keeps its value from v. The
  // step length found below is stored in v and not in proposed.
  std::copy(v.begin(), v.end(), proposed.begin());
  double step;
  if (in.mode == 2)
    step = refshft2(in.nseg, in.map, v, proposed, work.a[0], work.rhs[0]);
  else
    step = refshft1(in.map, ncell, prep, v, in.lambda, proposed, work.a[0], work.rhs[0]);
  // The shifted geometry: beam, basis, detector and segments.
  const auto shifted = proposed.subspan(RefvecLayout::s0, lay.seg_stats(0) - RefvecLayout::s0);
  // The range runs from the beam up to the first segment statistics. A negative step marks a
  // proposal that cannot be used.
  if (step >= 0.0 && !all_finite(shifted)) step = -1.0;
  v[lay.step()] = step;
}

namespace {

// Pre-selection in single precision: the spots whose still prediction lies
// within MAXERR pixels of the observation. Fills `flags` and, per selected
// spot in observation order, its residuals x, y (pixels) and Ewald
// distance (degrees) into `delta`. Returns the number selected.
int32_t preselect(const RefinementRequest& req, const IndexedSpots& spots, const Vec3& s0,
                  const Mat3& bstar, std::span<const SegmentLab> lab, std::span<uint8_t> flags,
                  std::vector<std::array<float, 3>>& delta) {
  // Runs once, at the starting geometry. Each flag set adds one entry to delta, and
  // reject_outliers depends on the two staying in step.
  const int32_t nseg = static_cast<int32_t>(lab.size());
  const float maxerr2 = req.maxerr * req.maxerr;
  int32_t nsel = 0;
  for (std::size_t j = 0; j < flags.size(); ++j) {
    flags[j] = 0;
    // Indices 0,0,0 cannot be predicted, so such a spot is skipped.
    if (spots.ih[j] == 0 && spots.ik[j] == 0 && spots.il[j] == 0) continue;
    const auto h = reindex(req.reidx, spots.ih[j], spots.ik[j], spots.il[j]);
    if (req.abstyp >= 1 && req.abstyp <= 6 && genabs(req.abstyp, h[0], h[1], h[2]) != 0) continue;
    const int32_t k = spots.iseg[j];
    if (k < 1 || k > nseg) continue;
    Vec3 r{};
    // The columns of bstar are the three reciprocal axes, each weighted by its index.
    for (int i = 0; i < 3; ++i)
      r[i] = float(h[0]) * bstar[i] + float(h[1]) * bstar[3 + i] + float(h[2]) * bstar[6 + i];
    if (!(dot(r, r) > 0.0f)) continue;  // cannot reach the sphere
    const LaueSolution ls = laueqn(s0, r);
    // Tests are written as a negated comparison so that a NaN is dropped as well.
    if (!(std::abs(ls.phi) < 180.0f)) continue;
    const SegmentLab& sl = lab[k - 1];
    const float sn = dot(ls.s, column(sl.edl, 2));
    // The beam must meet the plane going forward, so fl and the component along the normal need
    // the same sign. This also excludes a zero divisor below.
    if (!(sl.fl * sn > 0.0f)) continue;
    const float x = sl.orgxl + sl.fl * dot(ls.s, column(sl.edl, 0)) / sn / req.qx;
    const float y = sl.orgyl + sl.fl * dot(ls.s, column(sl.edl, 1)) / sn / req.qy;
    const float dx = x - spots.xobs[j], dy = y - spots.yobs[j];
    if (!(dx * dx + dy * dy < maxerr2)) continue;
    flags[j] = 1;
    delta.push_back({dx, dy, ls.phi});
    ++nsel;
  }
  return nsel;
}

// Outlier rejection by median and median absolute deviation of each
// residual component; clears the flags of the rejected spots and counts
// the others per segment in `nused`. Returns their number.
int32_t reject_outliers(const IndexedSpots& spots, std::span<uint8_t> flags,
                        const std::vector<std::array<float, 3>>& delta, std::span<int32_t> nused) {
  const std::size_t n = delta.size();
  // 1-based rank of the median, the lower one for an even count: 8 for 16 spots, 9 for 17. It
  // needs at least one entry, which the caller's minimum guarantees.
  const int64_t m = static_cast<int64_t>((n + 1) / 2);
  // Smallest cuts, in pixels, pixels and degrees. Without them a very sharp distribution would
  // reject good spots.
  constexpr float kFloor[3] = {1.0f, 1.0f, 0.5f};
  // 1.4826 times the median absolute deviation estimates sigma for normal errors, so the cut is at
  // 3 sigma. A deviation of 0.5 pixels gives about 2.22; 0.1 gives 0.44 and is raised to the floor
  // of 1.
  const float spread = 3.0f * 1.4826f;
  std::vector<float> work(n);
  std::array<float, 3> med{}, cut{};
  for (int i = 0; i < 3; ++i) {
    for (std::size_t t = 0; t < n; ++t) work[t] = delta[t][i];
    xmedian(work, m);
    med[i] = work[m - 1];
    // Computed from delta again, because finding the median has changed the order of work.
    for (std::size_t t = 0; t < n; ++t) work[t] = std::abs(delta[t][i] - med[i]);
    xmedian(work, m);
    cut[i] = std::max(spread * work[m - 1], kFloor[i]);
  }
  int32_t kept = 0;
  std::size_t t = 0;
  for (std::size_t j = 0; j < flags.size(); ++j) {
    if (flags[j] == 0) continue;
    // t advances for rejected spots too; otherwise later spots would be judged by the residuals of
    // others.
    const std::array<float, 3>& d = delta[t++];
    bool keep = true;
    for (int i = 0; i < 3; ++i) keep = keep && std::abs(d[i] - med[i]) <= cut[i];
    if (!keep) {
      flags[j] = 0;
      continue;
    }
    // Adds to the caller's counts, which refxytau has set to zero.
    ++nused[spots.iseg[j] - 1];
    ++kept;
  }
  return kept;
}

// Writes the best geometry back into the caller's values. Returns false
// (nothing written) when the refined cell volume is out of bounds.
bool write_back(const RefinementRequest& req, int32_t mode, float v0, std::span<const double> b,
                ImageGeometry& geom, CrystalOrientation& crystal) {
  const int32_t nseg = static_cast<int32_t>(geom.segments.size());
  const RefvecLayout lay{nseg};
  Mat3 bstar{};
  for (int i = 0; i < 9; ++i) bstar[i] = static_cast<float>(b[RefvecLayout::bstar + i]);
  const OrientedCell oc = urcell(req.ics, bstar);
  // The volume may at most halve or double: a start of 100000 allows 50000 to 200000. A NaN volume
  // fails both comparisons. The test comes before any assignment, so a refusal leaves geometry and
  // crystal as they were.
  if (!(oc.volume <= 2.0f * v0 && oc.volume >= 0.5f * v0)) return false;

  const std::string_view refine = req.refine;
  if (contains(refine, "BEAM"))
    for (int i = 0; i < 3; ++i) geom.beam[i] = static_cast<float>(b[RefvecLayout::s0 + i]);
  if (contains(refine, "ORIENTATION")) crystal.umat = oc.u;
  if (contains(refine, "CELL")) crystal.rcell = oc.cell;
  const DVec3 ex = get3(b, RefvecLayout::ed), ey = get3(b, RefvecLayout::ed + 3),
              en = get3(b, RefvecLayout::ed + 6);
  // Inverts fill_refvec by projecting D0 onto the detector axes, which have to be orthonormal for
  // this. An x part of -50 with qx = 0.1 gives ORGX = 500 again.
  if (mode != 2 && contains(refine, "POSITION")) {
    const DVec3 d0 = get3(b, RefvecLayout::d0);
    geom.ORGX = static_cast<float>(-dot(d0, ex) / double(req.qx));
    geom.ORGY = static_cast<float>(-dot(d0, ey) / double(req.qy));
    geom.F = static_cast<float>(dot(d0, en));
  }
  if (mode != 2) return true;
  for (int32_t k = 0; k < nseg; ++k) {
    // The count is that of the best cycle. A segment below the limit keeps the caller's values.
    if (std::lround(b[lay.seg_stats(k) + 3]) < req.minsegobs) continue;
    DetectorSegment& seg = geom.segments[k];
    const DVec3 sx = get3(b, lay.seg_axes(k)), sy = get3(b, lay.seg_axes(k) + 3),
                sn = get3(b, lay.seg_axes(k) + 6);
    const DVec3 o = get3(b, lay.seg_offset(k));
    if (contains(req.refjobs[k], "ORIENTATION")) {
      const DVec3 frame[3] = {ex, ey, en}, axes[3] = {sx, sy, sn};
      // Transposed detector frame times lab axes, which undoes the product in fill_refvec and
      // gives the axes relative to the detector again.
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) seg.eds[i + 3 * j] = static_cast<float>(dot(frame[i], axes[j]));
    }
    if (contains(req.refjobs[k], "POSITION")) {
      seg.orgxs = static_cast<float>(-dot(sx, o) / double(req.qx));
      seg.orgys = static_cast<float>(-dot(sy, o) / double(req.qy));
      seg.fs = static_cast<float>(dot(sn, o));
    }
  }
  return true;
}

}  // namespace

// Checks the input, selects spots at the starting geometry, runs the cycles and writes the best
// result back. Returns the number of spots used, or 0 when there is too little to refine. Of the
// negative values set here, -1 stands for an unusable detector or reindexing, -3 for a bad cell
// volume before or after refinement, and -4 for a zero beam vector.
int32_t refxytau(const RefinementRequest& req, const IndexedSpots& spots, ImageGeometry& geom,
                 CrystalOrientation& crystal, RefinementStats& stats) {
  const int32_t nseg = static_cast<int32_t>(geom.segments.size());
  const std::size_t nobs = spots.ih.size();
  const std::size_t useg = geom.segments.size();
  if (spots.ik.size() < nobs || spots.il.size() < nobs || spots.iseg.size() < nobs ||
      spots.xobs.size() < nobs || spots.yobs.size() < nobs || req.refjobs.size() < useg ||
      stats.rmsseg.size() < useg || stats.nused.size() < useg)
    internal_error(" ARRAY SIZES DO NOT MATCH IN \"REFXYTAU\"");

  // Cleared ahead of the status returns, so these do not leave results of an earlier call behind.
  for (std::size_t k = 0; k < useg; ++k) {
    stats.rmsseg[k] = {0.0f, 0.0f, 0.0f};
    stats.nused[k] = 0;
  }
  stats.change = stats.rmsxy = stats.rmstau = 0.0f;

  const ReciprocalCell given = invcel(crystal.rcell);
  if (!(given.volume > 0.0f)) return -3;
  if (!(req.qx > 0.0f) || !(req.qy > 0.0f) || nseg <= 0) return -1;
  std::vector<SegmentLab> lab(useg);
  if (!(det2lab(req.qx, req.qy, geom, lab) > 0.0f))
    return -1;
  if (reindex_determinant(req.reidx) == 0) return -1;

  const int32_t mode = refinement_mode(req.refine);
  const int32_t ncell = contains(req.refine, "CELL") ? ncs(req.ics) : 0;
  // Ten observations more than cell parameters are required: 16 for six of them, 11 for one. The
  // minimum of 16 selected spots still applies afterwards.
  if (nobs < static_cast<std::size_t>(ncell + 10) || req.maxcyc <= 0 || mode == 0) return 0;

  const RefvecLayout lay{nseg};
  const auto len = static_cast<std::size_t>(lay.size());
  // One block cut into three vectors of equal length. The spans point into it, so it must not be
  // resized.
  std::vector<double> vectors(3 * len);
  const std::span<double> current(vectors.data(), len), best(vectors.data() + len, len),
      proposed(vectors.data() + 2 * len, len);
  const Mat3 bstar = matmul(crystal.umat, setmat(crystal.rcell));
  fill_refvec(req, geom, to_double(bstar), current);
  if (std::sqrt(dot(geom.beam, geom.beam)) == 0.0f) return -4;

  std::vector<uint8_t> flags(nobs, 0);
  std::vector<std::array<float, 3>> delta;
  delta.reserve(nobs);
  if (preselect(req, spots, geom.beam, bstar, lab, flags, delta) < kMinSpots) return 0;
  if (reject_outliers(spots, flags, delta, stats.nused) < kMinSpots) return 0;

  std::vector<int32_t> map(mode == 2 ? kSegmentEntries * useg : kGlobalEntries);
  if (mode == 2)
    segment_parameter_map(req.refjobs.first(useg), stats.nused.first(useg), req.minsegobs, map);
  else
    global_parameter_map(req.refine, mode, ncell,
                         std::span<int32_t, kGlobalEntries>(map.data(), kGlobalEntries));

  // Segment mode needs one block per segment, the other modes a single one. The sizes have to
  // agree with the offsets used in refstep.
  const std::size_t npacked = mode == 2 ? kSegmentPacked * useg : kGlobalPacked;
  const std::size_t nrhs = mode == 2 ? kSegmentEntries * useg : kGlobalEntries;
  std::vector<double> systems(3 * (npacked + nrhs));
  CycleWork work;
  for (std::size_t i = 0; i < 3; ++i) {
    // Each of the three terms has its packed matrix directly followed by its right-hand side.
    work.a[i] = std::span<double>(systems.data() + i * (npacked + nrhs), npacked);
    work.rhs[i] = std::span<double>(systems.data() + i * (npacked + nrhs) + npacked, nrhs);
  }
  RefineCycle cyc;
  cyc.spots = &spots;
  cyc.reidx = req.reidx;
  cyc.refine = req.refine;
  cyc.ics = req.ics;
  cyc.nseg = nseg;
  cyc.mode = mode;
  cyc.qx = req.qx;
  cyc.qy = req.qy;
  cyc.map = map;
  cyc.lambda = 0.001;

  // Kept outside the callback so that the weights last from cycle to cycle. They are reset at the
  // start of each pass, and refstep then sets them anew.
  std::array<double, 3> wgt{-1.0, -1.0, -1.0};
  const int32_t outcome =
      refine_passes(req.maxcyc, nseg, current, best, proposed,
                    [&](std::span<double> v, std::span<double> prop, bool first_of_pass) {
                      if (first_of_pass) wgt = {-1.0, -1.0, -1.0};
                      refstep(cyc, flags, v, prop, wgt, work);
                    });
  if (outcome <= 0) return outcome;
  if (!write_back(req, mode, given.volume, best, geom, crystal)) return -3;

  int32_t istat = 0;
  double sxy = 0.0, stau = 0.0;
  for (int32_t k = 0; k < nseg; ++k) {
    const double* st = &best[lay.seg_stats(k)];
    stats.nused[k] = static_cast<int32_t>(std::lround(st[3]));
    // The first two rms values are lengths and become pixels here; the third is already in
    // degrees.
    if (stats.nused[k] > 0)
      stats.rmsseg[k] = {static_cast<float>(st[0] / double(req.qx)),
                         static_cast<float>(st[1] / double(req.qy)), static_cast<float>(st[2])};
    istat += stats.nused[k];
    const Vec3& r = stats.rmsseg[k];
    // Squares are weighted by spot count, so the totals are rms values over spots and not over
    // segments. With 100 spots at 0.3 and 0.4 pixels and 300 spots at zero, the sum is 25 and
    // rmsxy is sqrt(25/400) = 0.25.
    sxy += stats.nused[k] * (double(r[0]) * r[0] + double(r[1]) * r[1]);
    stau += stats.nused[k] * double(r[2]) * r[2];
  }
  stats.change = static_cast<float>(best[lay.change()]);
  if (istat > 0) {
    stats.rmsxy = static_cast<float>(std::sqrt(sxy / istat));
    stats.rmstau = static_cast<float>(std::sqrt(stau / istat));
  }
  return istat;
}

}  // namespace zirp
