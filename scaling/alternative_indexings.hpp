// Alternative indexings of one still image: the ways in which the image's
// own lattice can be matched to the job's space group and cell.
//
// altidx reduces the image's lattice (centring of its file's space group)
// to a Buerger-reduced primitive cell and then to the reduced cell of the
// best triclinic lattice character, and searches (basidx) the short lattice
// vectors of the target reciprocal cell (standard orientation) for triples
// that match the reduced reciprocal axes in length and orientation (best
// rotation by the superposition of lib/superposition.hpp). Matches that
// differ only by a proper rotation of the target space group are merged;
// each remaining match becomes an integer re-indexing matrix M with the
// common divisor D of the image's centring (1 P, 2 C/B/A/I, 3 R, 4 F):
//   h'_r = (M(r,1) h1 + M(r,2) h2 + M(r,3) h3) / D      (job's setting)
//   a'_r = (M(r,1) a1 + M(r,2) a2 + M(r,3) a3) / D      (basreidx)
// Alternatives are ordered by their fit (r.m.s. vector misfit over the
// cube root of the target's reciprocal-cell volume), best first; those
// within max(3 fit1, 0.01) are kept, at most `limit`.
//
// Single precision; all work data are private to the call, so images may
// be handled concurrently.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "lib/small_linalg.hpp"
#include "lib/unit_cell.hpp"
#include "scaling/observation_table.hpp"

namespace zirp {

// Finds image's alternatives (writing NALT, divisor and the nine
// coefficients of each matrix; additive terms and unused matrices stay 0).
// A failure gives NALT 0, divisor 0 and zero matrices. An inconsistent
// reduction (link determinant differing from the divisor) ends the process.
void altidx(int32_t file_space_group, const Difparm& difparm, int32_t space_group,
            const Cell& cell, int32_t limit, AlternativeIndexings& out);

// The result of the search: fits ascending and the matrices G whose row i
// is the index triple, in the target reciprocal basis, of the lattice
// vector matched to reduced axis i.
struct BasisMatches {
  int32_t count = -1;  // -1: bad limit or det T <= 0; 0: nothing matches
  std::array<float, kMaxAlternatives> fit{};
  std::array<std::array<int32_t, 9>, kMaxAlternatives> g{};
};

// `rotations`: the target's distinct proper rotations, nine integers each
// (row by row); `t`, `b`: the target and image reciprocal bases (columns).
// limit <= kMaxAlternatives.
BasisMatches basidx(int32_t abstyp, std::span<const int32_t> rotations, const Mat3& t,
                    const Mat3& b, int32_t limit);

// The image's basis re-expressed with `matrix` and divisor `divisor`, each
// term divided by the divisor before it is added (additive terms unused);
// zeros for a divisor <= 0.
BasisValues basreidx(const Difparm& difparm, int32_t divisor, const ReindexMatrix& matrix);

}  // namespace zirp
