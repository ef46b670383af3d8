// The scaling engine's entry and its phases (see qolt.hpp, qolt_phases.hpp).
#include "scaling/qolt.hpp"

#include <algorithm>
#include <cstdio>

#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/file_units.hpp"
#include "lib/hash_table.hpp"
#include "lib/runtime.hpp"
#include "lib/text_fields.hpp"
#include "lib/threads.hpp"
#include "scaling/consistent_indexing.hpp"
#include "scaling/data_set.hpp"
#include "scaling/engine_listing.hpp"
#include "scaling/engine_messages.hpp"
#include "scaling/initial_scaling.hpp"
#include "scaling/keyword_file.hpp"
#include "scaling/mcanalyze.hpp"
#include "scaling/predicted_corrections.hpp"
#include "scaling/qolt_phases.hpp"

namespace zirp {
namespace {

// Drives a scaling job from the keyword file to the installed result files. All phases work on one
// ScalingJob, which each of them reads and extends, so their order in qolt is fixed: the keywords
// give the crystal and the thread count, the reflections give the median cell, and the cell gives
// the symmetry and the key table that the scaling phases look up. Input that cannot be used ends
// the job in the phase that detects it, through engine_error or engine_stop.
constexpr size_t kWorkerStackBytes = 16'000'000;

void write_both(ScalingJob& job, const Lines& lines) {
  for (const std::string& l : lines) job.listing.line(l);
  for (const std::string& l : lines) out_line(l);
}

void write_listing(ScalingJob& job, const Lines& lines) {
  for (const std::string& l : lines) job.listing.line(l);
}

}  // namespace

// Splits images 1 to nimgtot into consecutive blocks whose sizes differ by at most one, never more
// blocks than images. An empty job gives no blocks.
ImageBlocks image_blocks(int32_t nimgtot, int32_t threads) {
  ImageBlocks blocks;
  if (nimgtot < 1) return blocks;
  const int32_t nblock = std::max(1, std::min(threads, nimgtot));
  // Taking nimgtot - 1 keeps r between 1 and nblock. Ten images on four threads give q = 2 and r =
  // 2, hence the blocks 1-3, 4-6, 7-8 and 9-10; eight images give q = 1 and r = 4, four blocks of
  // two.
  const int32_t q = (nimgtot - 1) / nblock;
  const int32_t r = nimgtot - nblock * q;
  int32_t first = 1;
  for (int32_t b = 1; b <= nblock; ++b) {
    const int32_t size = b <= r ? q + 1 : q;
    blocks.push_back({first, first + size - 1});
    first += size;
  }
  blocks.back()[1] = nimgtot;
  return blocks;
}

void start_job(ScalingJob& job, std::string_view keyword_file) {
  job.version_line = std::string(trim_right(banner_version()));
  job.ZEIT = datum();
  job.cpu_start = cpu_seconds();
  job.wall_start = wctime();

  freelun(job.LUN);
  // The listing is not open yet, so this error and the one for the listing itself are raised
  // without it.
  if (job.LUN[4] == 0) engine_error("NO FREE FILE UNIT AVAILABLE FOR THE SCALING JOB");

  job.keyword_file = fmt::A(keyword_file, 11);
  job.program = program_mode(keyword_file);
  job.word = job.program ? "PENWORT" : "CORRECT";
  const std::string listing = listing_name(keyword_file);
  if (!job.listing.open(listing, job.LUN[1])) engine_error("CANNOT CREATE " + listing);
  write_both(job, {"", " ***** " + job.word + " ***** (VERSION " + job.version_line + ")  " + job.ZEIT, ""});
}

void read_keywords(ScalingJob& job) {
  const Prescan pre = dimens(job.LUN[0], job.LUN[2], job.keyword_file);
  if (pre.NFILES < 1 || pre.NIMGTOT < 1 || pre.NREFTOT < 1)
    engine_error(job.listing, "UNSPECIFIED OR EMPTY INPUT FILE(S)");
  // The negated comparisons also refuse a pixel size that is not a number.
  if (pre.NSEG < 1 || pre.NX < 1 || pre.NY < 1 || !(pre.QX > 0.0f) || !(pre.QY > 0.0f))
    engine_error(job.listing, "ILLEGAL HEADER OF INPUT FILE(S)");
  job.headers = pre.headers;
  pmordan(job.LUN[0], job.keyword_file, pre, job.par, job.run_files);
  ScalingParameters& par = job.par;
  // The default supplies one cycle that refines the scale, so postrefine has at least one entry to
  // run.
  if (par.POSTREFINE.empty()) par.POSTREFINE.assign(1, " SKALA");
  par.NPOSTREF = static_cast<int32_t>(par.POSTREFINE.size());

  // Uses no more threads than there are processors and at least one: a request for 16 on 8
  // processors gives 8.
  job.threads = std::max(1, std::min(par.MAXIMUM_NUMBER_OF_PROCESSORS, num_procs()));
  if (threads_available()) {
    set_num_threads(job.threads);
    raise_thread_stack_size(kWorkerStackBytes);
  }
  // Stored back so that the parameter echo shows the number really used.
  par.MAXIMUM_NUMBER_OF_PROCESSORS = job.threads;
  job.BLOCKS = image_blocks(par.NIMGTOT, job.threads);
}

void echo_parameters(ScalingJob& job) { write_both(job, parameter_echo(job.keyword_file, job.par)); }

void check_given_crystal(ScalingJob& job) {
  const float volume = invcel(job.par.UNIT_CELL_CONSTANTS).volume;
  if (job.par.SPACE_GROUP_NUMBER >= 1 && volume > 0.001f) return;
  const Lines block = undefined_crystal_block();
  engine_stop(job.listing, {block[0], block[1], block[2], block[3], block[4]});
}

void read_reflections(ScalingJob& job) {
  rdint(job);
  if (job.par.VERBOSE == 2) write_listing(job, alternatives_listing(job.images, job.alt));
}

void describe_crystal(ScalingJob& job) {
  DataCrystal& cr = job.crystal;
  const ReciprocalCell rc = invcel(cr.median_cell);
  cr.volume = rc.volume;
  cr.rbasis = setmat(rc.rcell);
  // The operator table is allocated for the largest possible number of operators and cut
  // afterwards to 12 entries for each one found, 48 for four. It has to be cut before nuhkl
  // receives the operators.
  cr.ML.assign(static_cast<size_t>(12 * kMaxSymmetryOperators), 0);
  cr.symmetry = xsymy(1, cr.median_cell, job.par.SPACE_GROUP_NUMBER, cr.ML);
  // A failed symmetry setup is turned into zero operators, which the check at the end of this
  // function reports as an error.
  if (cr.symmetry.ics == 0) cr.symmetry.nop = 0;
  cr.ML.resize(static_cast<size_t>(12 * cr.symmetry.nop));
  cr.unique = nuhkl(cr.S2MIN, cr.S2MAX, cr.symmetry.abstyp, cr.operators(), cr.rbasis);
  if (!(cr.volume > 0.0f) || cr.symmetry.nop < 1 || cr.unique.NUNIQUE < 1)
    engine_error(job.listing, "EMPTY DATA SET OR BAD CRYSTAL INFORMATION");
}

// The size is fixed first and the keys are entered afterwards. Both results are checked, since a
// table with slots may still receive no key.
void build_key_table(ScalingJob& job) {
  DataCrystal& cr = job.crystal;
  ReflectionKeyTable& t = job.keys;
  t.NSLOT = key_table_size(cr.unique);
  if (t.NSLOT < 1) engine_error(job.listing, "EMPTY DATA SET OR BAD CRYSTAL INFORMATION");
  t.flag = endorder();
  defkeys(cr.S2MIN, cr.S2MAX, cr.symmetry.abstyp, cr.operators(), cr.rbasis, t);
  if (t.NKEY < 1) engine_error(job.listing, "EMPTY DATA SET OR BAD CRYSTAL INFORMATION");
}

void summarise_crystal(ScalingJob& job) {
  const DataCrystal& cr = job.crystal;
  const Lines summary = crystal_summary(job.par.SPACE_GROUP_NUMBER, cr.median_cell, cr.volume,
                                        cr.S2MIN, cr.S2MAX);
  write_listing(job, summary);
  write_listing(job, sympri(job.par.SPACE_GROUP_NUMBER, cr.operators()));
  for (const std::string& l : summary) out_line(l);
  write_listing(job, key_table_summary(job.keys, cr.S2MIN, cr.S2MAX));
}

void end_job(ScalingJob& job) {
  const float cpu = cpu_seconds() - job.cpu_start;
  const float wall = elapsed_seconds(job.wall_start, wctime());
  write_both(job, {"", fmt::format("(' cpu time used           ',F10.1,' sec')", cpu),
                   fmt::format("(' elapsed wall-clock time ',F10.1,' sec')", wall)});
  job.listing.close();
  std::fflush(stdout);
  // A failed unmerged file stops the process only here, once the times are written, the listing is
  // closed and standard output is flushed.
  if (job.long_output_failed) stop_with_lines({});
}

void input_phases(ScalingJob& job, std::string_view keyword_file) {
  start_job(job, keyword_file);
  read_keywords(job);
  echo_parameters(job);
  check_given_crystal(job);
  read_reflections(job);
  describe_crystal(job);
  build_key_table(job);
  summarise_crystal(job);
}

void qolt(std::string_view keyword_file, std::span<const std::string> run_files) {
  ScalingJob job;
  // Copied before the input phases, because pmordan receives job.run_files while reading the
  // keywords.
  job.run_files.assign(run_files.begin(), run_files.end());
  input_phases(job, keyword_file);
  reference_phase(job);
  consistent_indexing(job);
  initial_scale_factors(job, job.okeys.chosen);
  // Has to follow the initial scale factors, and the parameter files have to follow
  // post-refinement, whose geometry and CHOICE they record.
  predict_corrections(job);
  reference_after_scaling(job);
  postrefinement_phase(job);
  parameter_file_phase(job);
  mcanalyze(job);
  unmerged_file_phase(job);
  install_result_files(job);
  end_job(job);
}

}  // namespace zirp
