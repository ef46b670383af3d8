// Merging statistics per resolution shell of a scaling job, from the
// half-sets (after the error model) and the sorted key list:
//
//   OBSERVED  used observations of present keys (from the merging)
//   UNIQUE    unique reflections with data, a Friedel pair counted once
//   POSSIBLE  keys of the table with sign +1
//   I/SIGMA   mean of I/sigma of each present key, its half-sets combined
//             by inverse variance
//   Rmrgd-F   100 sum |F1 - F2| / sum (F1 + F2)/2, F = signed sqrt(I)
//   CC(1/2)   correlation of the two half-set intensities of the keys with
//             both half-sets (marked when above max(ccmin(n), 0.1))
//   Pano      (N+ - N-)/sqrt(N+ + N-) over Friedel pairs whose four
//             half-sets all have I >= z sigma: N+ counts the pairs whose
//             two half-set Bijvoet differences agree in sign (marked when
//             above 1.96)
//   <I/eps>   mean over unique reflections (a Friedel pair merged) of the
//             inverse-variance mean divided by eps; absent ones left out
//
// Systematically absent keys (sign 0) are merged but enter none of these.
// Also the listing blocks of the summary and of the axial reflections.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "scaling/engine_listing.hpp"
#include "scaling/error_model.hpp"
#include "scaling/half_set_table.hpp"
#include "scaling/merged_key_list.hpp"

namespace zirp {

struct ShellRow {
  int32_t observed = 0, unique = 0, possible = 0;
  float i_sigma = 0.0f;
  float rmerge = -99.9f;  // Rmrgd-F, percent; -99.9 without a denominator
  float cc = 0.0f;        // CC(1/2), percent
  bool cc_mark = false;
  int32_t nfree = 0;
  float pano = 0.0f;
  bool pano_mark = false;
  int32_t n_minus = 0, n_plus = 0;
  float mean = 0.0f;        // <I/eps>
  float mean_count = 0.0f;  // unique reflections behind it
};

using ShellStatistics = std::array<ShellRow, kResolutionShells>;

// The Bijvoet signs of a Friedel pair (keys A = minus, B = plus): for each
// half-set j, +1 when I_B - I_A >= 0, else -1; {10, 10} unless all four
// half-sets have SIGMA > 0 and I >= z SIGMA.
std::array<int32_t, 2> delano(float z, const std::array<HalfSet, 2>& a, const std::array<HalfSet, 2>& b);

// The statistics of every shell; `bijvoet` is the threshold z of delano.
ShellStatistics merging_statistics(const ReflectionKeyTable& keys, const HalfSetTable& table,
                                   const MergedKeyList& list, float bijvoet);

// SUMMARY OF DATA REDUCTION (legend, header, one row per shell).
Lines summary_block(const ShellStatistics& stats, const VarianceModel& vab, float s2min, float s2max);

// The reflections of type H,0,0 0,K,0 0,0,L (as some operator maps them)
// with their signal and their intensity relative to the shell mean.
Lines axial_block(const ReflectionKeyTable& keys, const SymmetryOperators& ops,
                  const HalfSetTable& table, const MergedKeyList& list, const ShellStatistics& stats);

}  // namespace zirp
