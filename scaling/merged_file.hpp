// The merged reflection file OUTPUT_FILE, in the engine's KVO_ASCII format
// (kvo_file.hpp).
//
// The merged file holds, for every key with data in the sorted key list
// (so a Friedel mate, written with negated indices, right before its
// reflection), one record per half-set with data: H, K, L (3I6), then the
// half-set's I and SIGMA times f = V exp(-A) (2ES11.3; V the cell volume of
// the job's cell constants, exp(-A) the Wilson factor). A measurement whose
// normalised intensity z = I / (eps f <I/eps>(shell)) is implausibly large
// (acentric: z; centric: -ln(0.1 erfc(sqrt(z/2))) above REJECT_ALIEN) is
// an alien: its record keeps I and gets a negative SIGMA.
//
// The file is written complete under a temporary name and handed to the
// job's set of result files, which replaces it together with the job's
// other results (lib/replaced_file.hpp): a failure removes every temporary
// file of the set, so that no previous result file is changed, and ends
// the process with a fatal line naming the file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/replaced_file.hpp"
#include "lib/text_file.hpp"
#include "lib/unit_cell.hpp"
#include "scaling/engine_listing.hpp"
#include "scaling/error_model.hpp"
#include "scaling/half_set_table.hpp"
#include "scaling/kvo_file.hpp"
#include "scaling/merged_key_list.hpp"
#include "scaling/merging_statistics.hpp"

namespace zirp {

// The factor f: the cell volume times the Wilson factor.
float outscale(const Cell& cell, float wilson_factor);

// Whether a measurement of intensity I (already times f) is an alien, with
// m = f <I/eps> of its shell, for a reflection with `eps` >= 1 and the
// hkltyp value `centric`.
bool is_alien(float intensity, int32_t eps, int32_t centric, float m, float reject_alien);

struct MergedFileCounts {
  int32_t records = 0;
  int32_t aliens = 0;
};

// Writes the merged file (header, records, end line) into `results`: the
// factor line to the listing and standard output first, the closing block
// to the listing after. A file that cannot be created or completely
// written ends the process with " !!! ERROR !!! CANNOT OPEN OR WRITE " and
// its name, on the listing and standard output (a blank name likewise,
// with the keyword in place of the name).
MergedFileCounts write_merged_file(TextWriter& listing, int unit, ReplacedFileSet& results,
                                   const KvoHeader& header,
                                   const VarianceModel& vab, float f, float reject_alien,
                                   const ReflectionKeyTable& keys, const HalfSetTable& table,
                                   const MergedKeyList& list, const ShellStatistics& stats);

}  // namespace zirp
