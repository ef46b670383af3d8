// The merging of a scaling job's observations into two half-sets per
// reflection key (half_set_table.hpp).
//
// Every usable observation (image CHOICE >= 1, SIGMA > 0, Q > 0) is reduced
// to its unique indices and Friedel sign (usym), keyed (key64) and looked up
// in the key table; the observations of one key go alternately to half-set
// 1 and 2, in the order files, images, observations (no random numbers).
// A reflection and its Friedel mate have different keys and are split
// independently. Each half-set then holds I = sum IOBS / sum Q and SIGMA =
// sqrt(sum SIGMA^2) / sum Q. The table is indexed by key position, so no
// sorting is needed.
#pragma once

#include "scaling/half_set_table.hpp"
#include "scaling/merged_key_list.hpp"
#include "scaling/scaling_job.hpp"

namespace zirp {

// Merges the observations of the job's images with CHOICE >= 1 and forms
// the half-set means. Keys below 1 and exhausted searches end the process.
HalfSetTable merge_half_sets(const ScalingJob& job);

}  // namespace zirp
