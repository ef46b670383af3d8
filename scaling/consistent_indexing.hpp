// The consistent indexing of all images of a scaling job: the phases
// between the key table and the initial scale factors, and the report of
// each image's agreement after scaling.
//
//   reference_phase          (phase 14) reads REFERENCE_DATA_SET= into
//                            job.reference and decides whether images are
//                            selected by it (job.indexing.SELECT_BY_REFERENCE);
//                            a named file that cannot be read, or gives no
//                            reflection in the data's resolution range,
//                            stops the job before any result file changes
//   consistent_indexing      (phase 15) keys every observation under each
//                            alternative of its image (loop A), compares each
//                            image with the reference (loop B), applies and
//                            counts those choices, runs the selective
//                            breeding (loop C, at most 10 cycles), excludes
//                            ambiguous images, and re-indexes every image
//                            for its CHOICE, filling job.okeys.chosen
//   reference_after_scaling  (phase 18, after the initial scale factors and
//                            the predicted corrections) with a selecting
//                            reference: puts the reference on the images'
//                            scale and measures each included image's
//                            agreement with it (cortbl); otherwise discards
//                            the reference (NREF 0); then the table of
//                            consistency (VERBOSE >= 1)
//
// After consistent_indexing, an image takes part in the later phases when
// its CHOICE > 0; its indices and basis are in the job's setting, and an
// observation's number under the chosen indexing is job.okeys.chosen (use
// only entries > 0, and only observations with SIGMA > 0: a record that
// breaks its file's centring carries SIGMA -1). The per-alternative keys,
// NEWCHOICE and DECISION are freed; RHO and NPAIR stay for phase 18.
#pragma once

#include "scaling/scaling_job.hpp"

namespace zirp {

void reference_phase(ScalingJob& job);
void consistent_indexing(ScalingJob& job);
void reference_after_scaling(ScalingJob& job);

}  // namespace zirp
