// Phases 19 to 21 and 23 of a scaling job (see qolt_phases.hpp):
// post-refinement, the refined parameter files with their listing table,
// and the unmerged reflection file with its summary.
#include <string>

#include "lib/text_fields.hpp"
#include "scaling/parameter_file.hpp"
#include "scaling/postrefinement.hpp"
#include "scaling/qolt_phases.hpp"
#include "scaling/unmerged_file.hpp"

namespace zirp {

void postrefinement_phase(ScalingJob& job) { postrefine(job); }

void parameter_file_phase(ScalingJob& job) {
  saveparm(job);
  if (job.par.VERBOSE >= 2)
    for (const std::string& l : refined_parameter_table(job)) job.listing.line(l);
}

void unmerged_file_phase(ScalingJob& job) {
  const std::string_view name = trim(job.par.LONG_OUTPUT_FILE);
  if (name.empty()) return;
  const UnmergedFileResult r = savehkl(job);
  for (const std::string& l : unmerged_summary(r, job.par.LONG_OUTPUT_FILE)) job.listing.line(l);
  if (!trim(r.ERMES).empty()) report_long_output_failure(job);
}

}  // namespace zirp
