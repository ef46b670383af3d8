// Geometry refinement of one still image against its indexed spots:
// incident beam direction, crystal orientation, reciprocal cell, detector
// position and, for segmented detectors, the position and orientation of
// single segments. Damped Gauss-Newton (Levenberg-Marquardt) least squares
// on three kinds of residuals at once: the detector x and y of every spot
// (mm) and the angular distance of its reciprocal-lattice point from the
// Ewald sphere (degrees).
//
// refxytau pre-selects the spots whose predicted position lies within
// MAXERR pixels of the observed one (single precision), rejects outliers by
// median and median absolute deviation, then runs passes of cycles. Each
// cycle (refstep) weights the three sums of squares by their inverse values
// at the start of its pass, builds the normal equations from the
// derivatives of spot_prediction.hpp and the detector projection, and lets
// refshft1/refshft2 (normal_equations.hpp) propose shifted geometry. A
// proposal that raises the objective is discarded and ends the pass; every
// pass restarts from the best geometry evaluated so far. The fit works in
// double precision on the refinement vector (refinement_vector.hpp).
//
// Units: pixels for positions and pixel residuals, mm for the pixel size
// and distances, 1/Angstrom for S0 and the reciprocal cell, degrees for
// angles.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "lib/detector_geometry.hpp"
#include "lib/image_geometry.hpp"
#include "lib/refinement_vector.hpp"
#include "lib/spot_prediction.hpp"
#include "lib/unit_cell.hpp"

namespace zirp {

// The indexed spots of one image, NOBS = ih.size() each.
struct IndexedSpots {
  std::span<const int16_t> ih, ik, il;  // Miller indices; (0, 0, 0): no indices
  std::span<const int16_t> iseg;        // segment 1..NSEG; any other: ignored
  std::span<const float> xobs, yobs;    // observed spot centre, pixels
};

// What to refine and how.
struct RefinementRequest {
  int32_t maxcyc = 0;       // largest number of cycles per pass (> 0)
  std::string_view refine;  // "BEAM", "ORIENTATION", "CELL", "POSITION", "SEGMENT"
  // Per segment, its own categories "POSITION", "ORIENTATION" (segment mode).
  std::span<const std::string_view> refjobs;
  int32_t minsegobs = 0;       // spots a segment needs for its own parameters
  int32_t abstyp = 0;          // centring type 0..6
  int32_t ics = 0;             // crystal-system code 1..8
  float qx = 0.0f, qy = 0.0f;  // pixel size, mm
  float maxerr = 0.0f;         // pre-selection radius, pixels
  // Reindexing: new index j = m1 h + m2 k + m3 l + t, group j = (m1, m2, m3, t).
  std::array<int32_t, 12> reidx{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  Vec3 rotax{0.0f, 0.0f, 0.0f};  // rotation axis times rotation range, degrees
};

// The crystal as the refinement shapes and turns it: the reciprocal basis
// is UMAT setmat(RCELL).
struct CrystalOrientation {
  Mat3 umat = identity3<float>();
  Cell rcell{};  // reciprocal cell
};

// Statistics of the refined geometry (all 0 unless the status is > 0, except
// `nused`, which holds the outlier test's counts when it was reached).
struct RefinementStats {
  std::span<Vec3> rmsseg;    // per segment: r.m.s. x, y (pixels), Ewald distance (degrees)
  std::span<int32_t> nused;  // per segment: observations used
  float change = 0.0f;       // change measure of the final geometry
  float rmsxy = 0.0f;        // r.m.s. position residual, pixels
  float rmstau = 0.0f;       // r.m.s. Ewald-distance residual, degrees
};

// Refines the image's beam (geom.beam, the wave vector S0), its detector
// position (ORGX, ORGY, F) and segments and the crystal from `spots`;
// geom.ED is read only, its wavelength and basis are neither read nor
// written. The refined values of the categories asked for replace the
// given ones when the refinement succeeds (status > 0); otherwise nothing
// changes. Returns the status ISTAT: > 0 the number of
// observations used; 0 too few spots or observations, MAXCYC <= 0 or no
// category recognised; -1 bad pixel size, segments or reindexing matrix;
// -2 a cycle without objective or a failed solve (also any non-finite
// residual or derivative); -3 impossible RCELL or a refined cell volume
// outside 0.5..2 times the given one; -4 S0 of length 0. `refjobs`,
// `stats.rmsseg` and `stats.nused` must hold NSEG entries and every array
// of `spots` NOBS entries; otherwise the process ends.
int32_t refxytau(const RefinementRequest& req, const IndexedSpots& spots, ImageGeometry& geom,
                 CrystalOrientation& crystal, RefinementStats& stats);

// ---- Parts of the engine, exposed for their own checks ----

// Refinement mode of a REFINE text: 1 global (BEAM, ORIENTATION or CELL),
// 3 detector position only (POSITION), 2 segments (SEGMENT without
// POSITION), 0 none.
int32_t refinement_mode(std::string_view refine);

// Global parameter map of mode 1 or 3 (14 entries); returns the number of
// free parameters.
int32_t global_parameter_map(std::string_view refine, int32_t mode, int32_t ncell,
                             std::span<int32_t, kGlobalEntries> map);

// Segment parameter map (6 entries per segment) of mode 2: segments with at
// least `minsegobs` spots in `nused` get the parameters their `refjobs`
// words name.
void segment_parameter_map(std::span<const std::string_view> refjobs,
                           std::span<const int32_t> nused, int32_t minsegobs,
                           std::span<int32_t> map);

// Projection of one reflection on its segment k (0-based) at the geometry
// of refinement vector `v`, with its derivatives. The global rows are
// filled in modes 1 and 3, the segment rows in mode 2.
struct SpotRows {
  double x = 0.0, y = 0.0;  // predicted position from the segment's pixel (0, 0), mm
  DVec3 t{};                // Ewald residual vector, degrees
  std::array<double, kGlobalEntries> dx{}, dy{};     // per global map entry
  std::array<DVec3, kFirstShiftEntry> dt{};          // per beam, rotation and cell entry
  std::array<double, kSegmentEntries> sdx{}, sdy{};  // per segment map entry
};

// False when the diffracted beam ds[0] is parallel to the segment plane.
bool spot_rows(std::span<const double> v, int32_t nseg, int32_t k, int32_t mode, int32_t ncell,
               const DVec3& h, const RefPrep& prep, const BeamDerivatives& ds, SpotRows& out);

// One cycle's fixed input.
struct RefineCycle {
  const IndexedSpots* spots = nullptr;
  std::array<int32_t, 12> reidx{};
  std::string_view refine;
  int32_t ics = 0;
  int32_t nseg = 1;
  int32_t mode = 1;
  float qx = 0.0f, qy = 0.0f;
  std::span<const int32_t> map;  // 14 global entries, or 6 per segment in mode 2
  double lambda = 0.001;         // damping of refshft1
};

// Normal equations of one cycle, sized once per refinement.
struct CycleWork {
  std::array<std::span<double>, 3> a;    // x, y, Ewald systems (packed)
  std::array<std::span<double>, 3> rhs;  // their right-hand sides
};

// One cycle on `v` with the selection `flags` and the weights `wgt` (all
// < 0 at the first cycle of a pass, set from its sums). Writes the
// per-segment statistics, objective, step measure and change measure of
// `v` and the shifted geometry into `proposed`. The objective stays -1 when
// refprep fails or a residual, derivative or sum is not finite.
void refstep(const RefineCycle& in, std::span<uint8_t> flags, std::span<double> v,
             std::span<double> proposed, std::array<double, 3>& wgt, CycleWork& work);

// Passes of cycles. `cycle(v, proposed, first_of_pass)` evaluates v and
// writes a proposal. Each pass runs cycles until the best vector's step
// measure is below 0.0002, a proposal is worse than the best one, or
// `maxcyc` cycles have run; passes (at most 10) continue while the best
// geometry still changes and lowers the objective, each starting from the
// best vector found. Returns 1 with the result in `best`; 0 when the best
// vector uses fewer than 16 observations; -2 when a cycle produced no
// objective or the solver failed.
template <class Cycle>
int32_t refine_passes(int32_t maxcyc, int32_t nseg, std::span<double> current,
                      std::span<double> best, std::span<double> proposed, Cycle&& cycle) {
  const RefvecLayout lay{nseg};
  auto copy = [](std::span<const double> from, std::span<double> to) {
    for (std::size_t i = 0; i < from.size(); ++i) to[i] = from[i];
  };
  for (int32_t pass = 1;; ++pass) {
    double start_objective = 0.0;
    int32_t worse = 0;
    for (int32_t c = 1;; ++c) {
      cycle(current, proposed, c == 1);
      if (current[lay.objective()] < 0.0) return -2;
      if (c == 1) {
        start_objective = current[lay.objective()];
        copy(current, best);
        copy(proposed, current);
      } else if (current[lay.objective()] > best[lay.objective()]) {
        ++worse;
        copy(best, current);
      } else {
        copy(current, best);
        copy(proposed, current);
      }
      if (best[lay.step()] < 0.0002 || worse > 0 || c + 1 > maxcyc) break;
    }
    if (best[lay.step()] < 0.0) return -2;
    double used = 0.0;
    for (int32_t k = 0; k < nseg; ++k) used += best[lay.seg_stats(k) + 3];
    if (used < 16.0) return 0;
    if (best[lay.change()] < 0.001 || best[lay.objective()] > start_objective - 0.001 ||
        pass + 1 > 10)
      return 1;
    copy(best, current);  // never continue from an unevaluated proposal
  }
}

}  // namespace zirp
