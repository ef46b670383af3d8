// Profiles printed as integer maps: all values scaled by one factor (100
// over the largest value, or 99 over the largest negated value when that
// is larger), each point the nearest integer in 3 columns ("***" below -99
// or above 999). Profiles stand side by side, as many as fit on 132
// characters (3 blanks and 2n+1 numbers each), in groups of equal size;
// each group starts with two empty lines and prints line r with the points
// i = r - n - 1, j = -n..n of each profile. Trailing blanks are dropped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zirp {

class TextWriter;

// The lines of the maps of p (p.size() / (2n+1)^2 profiles of the grid of
// half-size n, n >= 0).
std::vector<std::string> profile_map_lines(int32_t n, std::span<const float> p);

// pripro: the maps written to `listing`, or to standard output when it is
// null.
void pripro(TextWriter* listing, int32_t n, std::span<const float> p);

}  // namespace zirp
