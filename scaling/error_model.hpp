// The error model of the merged intensities (varmod): the counting-
// statistics variance v0 of a half-set intensity I is replaced by
// v = a (v0 + b I^2). The two half-set means of a key are independent
// measurements of one value, so (I1 - I2)^2 / (v1 + v2) should average 1,
// and equally so in every resolution shell: b is taken from the grid
// 1e-5, 3e-5, ..., 9.9e-4 as the value that makes the shells' means most
// uniform (a later grid value wins a tie), a as the mean over the shells at
// that b. Without 3 pairs (keys with both half-sets) a = 1, b = 3.5e-4 stay.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "scaling/engine_listing.hpp"
#include "scaling/half_set_table.hpp"

namespace zirp {

struct VarianceModel {
  float a = 1.0f;
  float b = 3.5e-4f;
  // Per shell after the correction: sqrt of the mean normalised squared
  // half-set difference (0 without pairs, and for every shell when no fit
  // was made), and the number of pairs.
  std::array<float, kResolutionShells> chi{};
  std::array<int32_t, kResolutionShells> pairs{};
};

// Fits the model to the half-sets of every key position with a shell and
// replaces every positive half-set SIGMA by sqrt(a (SIGMA^2 + b I^2)).
VarianceModel varmod(std::span<const int8_t> shell, HalfSetTable& table);

// The listing block of the model's parameters.
Lines error_model_block(const VarianceModel& vab);

}  // namespace zirp
