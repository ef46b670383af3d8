// The Wilson plot of the merged data (wilplot): the line
// ln<I> = A - B SS/2 fitted by least squares to the shells' mean
// intensities <I/eps> at the shells' midpoints SS (1/d^2, 1/Angstrom^2) in
// single precision. exp(-A) times the cell volume puts the intensities on
// an approximately absolute scale; the factor is 1 when fewer than two
// shells have a positive mean, the line is degenerate, or |A| >= 23.
#pragma once

#include <cstdint>
#include <span>

#include "scaling/engine_listing.hpp"

namespace zirp {

struct WilsonFit {
  float A = 0.0f;
  float B = 0.0f;
  float correlation = 0.0f;  // of -ln<I> with SS
  float factor = 1.0f;       // exp(-A)
};

// Shells of equal width in 1/d^2 between s2min and s2max, one mean each.
WilsonFit wilplot(float s2min, float s2max, std::span<const float> mean);

// The Wilson block with one row per shell (`count`: reflections per shell).
Lines wilson_block(const WilsonFit& fit, float s2min, float s2max, std::span<const float> mean,
                   std::span<const float> count);

}  // namespace zirp
