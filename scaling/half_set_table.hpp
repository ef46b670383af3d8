// The half-set table of a scaling job's merging: per reflection key two
// half-sets of observations, each reduced to a mean intensity and sigma
// (half_sets.hpp fills it).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "scaling/reflection_keys.hpp"

namespace zirp {

struct HalfSet {
  double I = 0.0;      // while merging: sum IOBS; then the mean, 0 without data
  double SIGMA = 0.0;  // while merging: sum SIGMA^2; then the half-set sigma
  double QSUM = 0.0;   // sum Q; 0 without data
  int32_t NOBS = 0;

  bool usable() const { return SIGMA > 0.0; }
};

struct HalfSetTable {
  // Per key position 1..NSLOT at [position - 1]: half-sets 1 and 2.
  std::vector<std::array<HalfSet, 2>> half;
  // Per key position: the half-set (1 or 2) of the key's next observation.
  std::vector<int8_t> marker;
  // Per shell: used observations of keys with a non-zero sign.
  std::array<int32_t, kResolutionShells> observed{};
};

}  // namespace zirp
