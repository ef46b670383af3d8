// The reference data set of a scaling job: one reference intensity and
// sigma per unique reflection of the job's key table, read from the file
// named by REFERENCE_DATA_SET=.
//
// Accepted files (lines of up to 512 characters, numbers in free format):
//   - the engine's KVO_ASCII files (first line contains "!FORMAT=KVO_ASCII"):
//     the records follow the line containing "!END_OF_HEADER"; the first
//     five numbers of a record are H, K, L, intensity, sigma;
//   - headerless, five numbers H, K, L, I, sigma per line, when columns 70
//     to 80 of the first line are blank;
//   - headerless, seven numbers H, K, L, I+, sigma+, I-, sigma- per line,
//     otherwise; the two Friedel mates are combined with weights
//     1/sigma^2 (a mate with sigma <= 0 left out).
// Reading ends at the end of the file, at a line containing "!END_OF_DATA",
// at a number that cannot be read, and in the headerless forms at a record
// with H = 10000. A line with fewer numbers than its form needs is
// skipped. Records with sigma <= 0, outside S2MIN..S2MAX (1/Angstrom^2),
// systematically absent or without a key in the table add nothing; every
// other record is mapped onto its unique reflection (Friedel mates
// together) and the records of one reflection are merged: intensity the
// 1/sigma^2-weighted mean (a negative mean stored as 0), sigma
// 1/sqrt(sum of 1/sigma^2).
//
// Only the job's space group and cell decide the mapping: nothing of a
// KVO_ASCII header is read.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "lib/small_linalg.hpp"
#include "scaling/index_symmetry.hpp"
#include "scaling/reflection_keys.hpp"

namespace zirp {

struct ReferenceTable {
  // Per key position 1..NSLOT at [0..NSLOT-1]; 0 and 0 without data.
  std::vector<float> intensity;
  std::vector<float> sigma;
  // Unique reflections with data; 0 for a blank name or no usable record,
  // -1 when the file cannot be opened, its first line cannot be read, or
  // its KVO_ASCII header is unreadable or never ends.
  int32_t NREF = 0;
  // Record lines read from the file, whatever became of them.
  int32_t records = 0;
};

// Reads the file named by the first word of `name_text` on file unit `unit`
// (0: any free unit). `rbasis`: the reciprocal basis of the job's cell
// (columns a*, b*, c*).
ReferenceTable read_reference(int unit, std::string_view name_text, const SymmetryOperators& ops,
                              const Mat3& rbasis, float s2min, float s2max,
                              const ReflectionKeyTable& table);

}  // namespace zirp
