// The scaling engine's post-refinement of one still image (refxyi), run
// for every image in each post-refinement cycle (postrefinement.hpp),
// after the images are scaled and merged into reference intensities: its
// scale, B-factor,
// mosaicity, incident beam, crystal orientation, free cell constants and
// detector origin fitted to the reference intensities of its reflections
// and to its observed spot positions, by damped Gauss-Newton least squares
// on the still model of lib/still_model.hpp.
//
// Residuals per accepted observation: x and y of the predicted minus the
// observed spot (mm) and (Q REF1 - IOBS)/sigma' (sigma' = SIGMA times the
// shell's error scale). Each residual type is weighted by the inverse of
// its sum of squares at the start of a round, so the objective FUNC starts
// a round at the number of weighted types. A round takes up to
// `max_steps` steps (refi_step: normal equations at the current
// parameters; refi_shft: scaled, solved with dgels, applied as a unit
// step) and keeps the best parameters met; up to 10 rounds, each starting
// from the best parameters of the one before, while the objective falls
// by 0.001 or more.
//
// Parameter slots (1-based): 1 SKALA, 2 B-FACTOR, 3-4 MOSAICITY, 5-6 BEAM
// (turns of S0 towards the beam normals of refprep), 7-9 ORIENTATION
// (small rotation vector), 10.. CELL (the free cell constants of the
// crystal system), 16-18 POSITION (detector origin D0 along the detector
// X-axis and Y-axis, unless BEAM is refined, and along the normal, unless
// CELL is). The position derivatives are the laboratory-axis derivatives
// of the model projected on the image's detector axes. The k-th requested
// slot is kept only with at least 3k usable observations.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "lib/normal_equations.hpp"
#include "scaling/scaling_job.hpp"

namespace zirp {

inline constexpr int32_t kPostrefSlots = 18;  // MXVAR
inline constexpr int32_t kPostrefRounds = 10;
inline constexpr int32_t kPostrefSteps = 50;

// Everything every image's refinement reads and nobody changes during a
// post-refinement cycle.
struct PostrefTables {
  std::span<const ObservedIndices> hkl;   // all observations
  std::span<const ObservationRecord> rec;
  std::span<const int32_t> unique;        // per observation, 1-based key position or 0
  std::span<const float> ref1;            // per key position (index u - 1)
  std::span<const float> ref2;            // > 0: the reflection has a reference
  std::span<const int8_t> shell;          // per key position, 1..30
  std::span<const float> error_scale;     // per shell (index s - 1)
  float qx = 0.0f, qy = 0.0f;
  int32_t ics = 0;
  int32_t traced = 0;  // image whose refinement is traced on standard output (0: none)
};

// The results of one image: NACC is the number of observations used, or a
// status <= 0 (0 too few observations or not taking part, -1 bad pixel
// size, no segment or setparm failed, -2 mosaicity or scale not positive,
// -3 a failed step or a singular reciprocal basis, -4 zero beam).
struct PostrefResult {
  float MAXGRAD = 0.0f;
  float RMSXY = 0.0f;  // pixels
  float RMSI = 0.0f;
  int32_t NACC = 0;
};

// Work storage of one thread, reused image after image.
struct PostrefWork {
  std::vector<double> current, best, next;  // PREDPARM vectors with the refinement blocks
  std::vector<int8_t> code;                 // use code per observation of the image
  std::array<double, packed_size(kPostrefSlots)> normal{};
  std::array<double, kPostrefSlots> rhs{};
};

// REFG for `refjob`, crystal system `ics` and `n4` usable observations:
// per slot 0 (fixed) or the running number 1..NV.
std::array<int32_t, kPostrefSlots> refine_slots(std::string_view refjob, int32_t ics, int32_t n4);

// The derivative for 1-based slot `slot` of one column of refi_grad's
// table (22 rows): row `slot`, except for the POSITION slots 16-18, which
// are the laboratory-axis shift rows projected on the detector X-axis,
// Y-axis and normal of `predparm`.
double slot_derivative(const double* column, int32_t slot, std::span<const double> predparm);

// Refines image `image_number` (1-based) of input file `file`; changes its
// DIFPARM and, when POSITION is named, ORGX, ORGY and F.
PostrefResult refxyi(const PostrefTables& t, std::string_view refjob, int32_t image_number,
                     int32_t choice, int32_t max_steps, const InputFileData& file,
                     ImageParameters& image, PostrefWork& work);

// Shifts of one step: scales the packed normal equations `a` and `b` of
// the NV free slots of `refg`, solves them and applies the unit step to
// `next` (a copy of `current`). Returns max|shift| (the largest scaled
// gradient or shift), or -1 when the beam or rotation step cannot be
// applied. A map not numbered 1, 2, ... ends the process.
double refi_shft(std::span<const int32_t, kPostrefSlots> refg, int32_t ncell, const RefPrep& prep,
                 std::span<const double> current, std::span<double> next, std::span<double> a,
                 std::span<double> b);

}  // namespace zirp
