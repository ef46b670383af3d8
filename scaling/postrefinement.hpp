// Post-refinement of a scaling job (postrefine): one cycle per POSTREFINE=
// entry, each of which
//   1. brings the included images' B-factors to a lower median of 0
//      (internal reference only),
//   2. predicts every observation (ffcorfac, limits 0.1 and 0.05),
//   3. builds the internal reference, per unique reflection
//      sum(IOBS)/sum(Q) (genref), unless an external one is in use,
//   4. estimates an error scale per resolution shell, the mean of
//      |IOBS - Q REF1|/SIGMA times sqrt(pi/2) (varsca),
//   5. refines every included image on its own (refxyi), one parallel loop
//      per input file,
//   6. drops the images whose refinement failed, lists the cycle's
//      statistics and predicts again,
//   7. refines the detector segments of each file (segref) when the entry
//      names SEGMENT and the detector has more than one segment.
// A final pass then sets Q = -1 for the observations more than 3 sigma'
// from their reference and lists the per-image results.
//
// Observations without a reference (no other measurement, or missing from
// the external reference) are not judged by the final pass, and reflections
// measured once do not enter the error scales under the internal
// reference, where they would be their own reference.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "scaling/image_postrefinement.hpp"
#include "scaling/scaling_job.hpp"

namespace zirp {

// The reference of one cycle per key position: REF1 the intensity, REF2 a
// presence weight (> 0: there is a reference), and under the internal
// reference the number of observations behind it.
struct ReferenceIntensities {
  std::vector<float> ref1, ref2;
  std::vector<int32_t> count;  // empty with the external reference
};

// Internal reference from the included images' observations with SIGMA > 0,
// Q > 0 and a unique reflection: (max(0, sum IOBS / sum Q), sum Q, count).
void genref(const ScalingJob& job, ReferenceIntensities& ref);

// Error scale per shell (30 values): the shell's mean of
// 1.253314 |IOBS/SIGMA - (Q/SIGMA) REF1| over the included observations
// whose reference rests on at least two observations (any with the
// external reference); 1.0 with fewer than two such observations.
std::vector<float> varsca(const ScalingJob& job, const ReferenceIntensities& ref);

// What post-refinement leaves besides the job's changed tables.
struct PostrefinementResult {
  std::vector<PostrefResult> image;  // of the last cycle
  std::vector<float> chi;               // per image, of the final pass
  std::vector<int32_t> segment_count;   // NSEG per file, of the last segment refinement
};

// Runs every cycle of job.par.POSTREFINE on the job; changes DIFPARM,
// ORGX, ORGY, F and CHOICE of the images, the files' segment geometry and
// the observations' XCAL, YCAL and Q; writes its blocks to the listing.
PostrefinementResult postrefine(ScalingJob& job);

}  // namespace zirp
