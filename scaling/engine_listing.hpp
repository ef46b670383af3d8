// Blocks of the scaling engine's listing (CORRECT.LP or PENWORT.LP) that
// qolt writes itself, each returned as its lines; the caller writes them to
// the listing and, where the block says so, to standard output. Values are
// given; nothing here computes the quantities shown. Resolutions are
// printed from 1/d^2 values q as 1/max(sqrt(q), 0.001) Angstrom.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/unit_cell.hpp"
#include "scaling/observation_table.hpp"
#include "scaling/reflection_keys.hpp"
#include "scaling/scaling_parameters.hpp"

namespace zirp {

using Lines = std::vector<std::string>;

// The rule line between blocks: a blank and 72 hyphens.
const std::string& rule_line();

// Resolution (Angstrom) of a 1/d^2 value.
float resolution_of(float q);

// The parameter echo (listing, then the same lines on standard output).
Lines parameter_echo(std::string_view keyword_file, const ScalingParameters& par);

// The five-line block of a job without space group or cell.
Lines undefined_crystal_block();

// The laboratory component g (x, y, z) of the basis vectors r = 1, 2, 3
// re-indexed by `m`, component after component, at 3 g + r:
// (M(r,1) a_g + M(r,2) b_g + M(r,3) c_g) / d; all 0 for d <= 0.
std::array<float, 9> reindexed_components(const Difparm& d, int32_t divisor, const ReindexMatrix& m);

// Every image's alternative indexings (VERBOSE = 2; listing only).
Lines alternatives_listing(std::span<const ImageParameters> images,
                           std::span<const AlternativeIndexings> alt);

// The crystal summary (listing, symmetry operators, then standard output).
Lines crystal_summary(int32_t space_group, const Cell& median_cell, float volume, float q1, float q2);

// The key table by resolution shell (listing only).
Lines key_table_summary(const ReflectionKeyTable& t, float q1, float q2);

// The summary of the initial scaling (listing, then standard output):
// `subset_sizes` holds the number of images of each disjunct subset.
Lines scaling_summary(int32_t ninc, int32_t considered, int32_t outliers, float max_shift,
                      std::span<const int32_t> subset_sizes);

// Refined diffraction parameters of every image (VERBOSE >= 2; listing
// only); an image whose CHOICE is below 1 is marked "-".
Lines refined_parameters(std::span<const ImageParameters> images,
                         std::span<const AlternativeIndexings> alt);

// The summary of the unmerged reflection file (listing only).
Lines unmerged_summary(int32_t written, int32_t rejected, std::string_view file);

}  // namespace zirp
