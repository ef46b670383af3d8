// The indexing pipeline's refinement of an indexed image's geometry
// (verfeinern), run once the image's trusted spots carry the triples of the
// local indexing (image_indexing.hpp): the crystal of the reciprocal basis is turned into an
// orientation and reciprocal cell (urcell) and refined with the beam and
// detector by refxytau; the spots are indexed anew by indix with the
// refined geometry and the e.s.d. of the spot position it gave, and a
// second refxytau round refines again from those indices. The refined
// parameters, the per-segment residuals and the lattice characters of the
// lattice as it came in are listed.
//
// Status: the number of spots the second round used (>= 1); otherwise the
// refusal of refxytau or indix passed on (<= 0), or -2 a pixel angle not
// positive after round 1, -3 a reciprocal cell volume x 10^12 below 1
// (before or after refinement), -5 an e.s.d. of the spot position above
// MAXIMUM_ERROR_OF_SPOT_POSITION, -6 no reduced cell or lattice characters.
// A refusal ends the listing where it happened; the geometry may then hold
// the values of the last round.
//
// Units: pixels for positions, e.s.d.s and origins, mm for distances and
// the pixel size, 1/Angstrom for the beam and reciprocal basis, Angstrom
// for the refined basis. Single precision (refxytau works in double).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "indexing/index_rounding.hpp"
#include "lib/geometry_refinement.hpp"

namespace zirp {

// What stays the same for every image of a task.
struct IndexedRefinementSetup {
  std::string_view refine;  // REFINE(ZODUVA)=, taken as 80 characters
  int32_t space_group = 1;  // as listed
  int32_t abstyp = 0;
  int32_t ics = 1;
  float max_cell_axis_error = 0.0f;
  float max_cell_angle_error = 0.0f;
  float max_spot_error = 0.0f;  // MAXIMUM_ERROR_OF_SPOT_POSITION=, pixels
  Vec3 rotation{};              // rotation axis times rotation range
  float qx = 0.0f;
  float qy = 0.0f;
};

// The image's spots: their triples are replaced by the index assignment of
// the first round.
struct IndexedRefinementSpots {
  std::span<const float> x;
  std::span<const float> y;
  std::span<const int16_t> segment;
  std::span<Hkl> hkl;  // as many as spots
};

struct IndexedRefinementResult {
  int32_t status = 0;
  float esd = 0.0f;  // e.s.d. of the spot position, pixels
};

// `rbas`: the reciprocal basis (columns a*, b*, c*) of the spots' triples.
// `geometry`: the beam (wave vector S0), ORGX, ORGY, F, ED and segments
// in, refined out, and its basis (columns a, b, c) set from the refined
// crystal once the second round has succeeded; it may hold the values of
// the last round when the status is <= 0. `listing` receives the text,
// lines ending with a newline.
IndexedRefinementResult verfeinern(std::string& listing, const IndexedRefinementSetup& setup,
                                   const Mat3& rbas, const IndexedRefinementSpots& spots,
                                   ImageGeometry& geometry);

// The text of " !!! WARNING !!! REFINEMENT DID NOT CONVERGE" for a
// convergence measure `change`, as one piece of two lines.
std::string convergence_warning(float change);

}  // namespace zirp
