// Phases 19 to 21 and 23 of a scaling job (see qolt_phases.hpp):
// post-refinement, the refined parameter files with their listing table,
// the unmerged reflection file with its summary, and the result files put
// in place together.
#include <algorithm>
#include <string>
#include <vector>

#include "lib/text_fields.hpp"
#include "scaling/engine_messages.hpp"
#include "scaling/parameter_file.hpp"
#include "scaling/postrefinement.hpp"
#include "scaling/qolt_phases.hpp"
#include "scaling/unmerged_file.hpp"

namespace zirp {

// Runs the closing phases of a scaling job, which turn the refined images into result files. The
// parameter files and the unmerged file only join the set job.results, and install_result_files
// later commits or abandons that set as a whole, so it has to run after both writers. The two
// messages about an abandoned set end with the names built here: three input files and one named
// output file A.HKL give "; GKPARM_1.ZIRP TO GKPARM_3.ZIRP AND A.HKL NOT CHANGED".
std::string results_not_changed(const ScalingJob& job) {
  std::vector<std::string> names;
  const auto nfiles = static_cast<int32_t>(job.files.size());
  if (nfiles == 1) names.push_back(gkparm_name(1, 1));
  if (nfiles > 1) names.push_back(gkparm_name(1, nfiles) + " TO " + gkparm_name(nfiles, nfiles));
  for (const std::string& file : {job.par.OUTPUT_FILE, job.par.LONG_OUTPUT_FILE}) {
    if (!trim(file).empty()) names.emplace_back(trim(file));
  }
  if (names.empty()) return {};
  std::string text = names.front();
  for (size_t i = 1; i < names.size(); ++i) {
    text += (i + 1 < names.size() ? ", " : " AND ") + names[i];
  }
  return "; " + text + " NOT CHANGED";
}

void postrefinement_phase(ScalingJob& job) { postrefine(job); }

void parameter_file_phase(ScalingJob& job) {
  saveparm(job, job.results);
  if (job.par.VERBOSE >= 2)
    for (const std::string& l : refined_parameter_table(job)) job.listing.line(l);
}

void unmerged_file_phase(ScalingJob& job) {
  const std::string_view name = trim(job.par.LONG_OUTPUT_FILE);
  if (name.empty()) return;
  const UnmergedFileResult r = savehkl(job, job.results);
  for (const std::string& l : unmerged_summary(r, job.par.LONG_OUTPUT_FILE)) job.listing.line(l);
  if (!trim(r.ERMES).empty()) report_long_output_failure(job);
}

// Abandoning the set also drops the parameter files that saveparm put into it earlier. The process
// does not stop here: the flag makes end_job stop it after the closing lines are written.
void report_long_output_failure(ScalingJob& job) {
  job.results.abandon();
  both(job.listing, error_line("CANNOT WRITE LONG_OUTPUT_FILE" + results_not_changed(job)));
  job.long_output_failed = true;
}

void install_result_files(ScalingJob& job) {
  const bool included = std::any_of(job.alt.begin(), job.alt.end(),
                                    [](const AlternativeIndexings& a) { return a.CHOICE > 0; });
  // Post-refinement can set CHOICE to 0 for every image. The set is then dropped before the error
  // is raised, so that the previous result files stay in place.
  if (!included) {
    job.results.abandon();
    engine_error(job.listing,
                 "NO IMAGE ACCEPTED BY SCALING AND POST-REFINEMENT" + results_not_changed(job));
  }
  std::string failed;
  if (!job.results.commit(failed)) engine_error(job.listing, "CANNOT OPEN OR WRITE " + failed);
}

}  // namespace zirp
