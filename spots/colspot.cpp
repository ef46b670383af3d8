// COLSPOT job (see colspot.hpp). File handles: of 2 NTHREADS + 2 taken
// before anything is opened, the first writes the control image, the
// second serves the tables, the image list and SPOT_nn.tmp, and handles
// 2k + 1 and 2k + 2 serve task k (reading its images, writing its task
// file). All are taken before the loop, so no task takes a handle another
// one is about to use.
#include "spots/colspot.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/file_units.hpp"
#include "lib/record_file.hpp"
#include "lib/runtime.hpp"
#include "lib/text_fields.hpp"
#include "lib/text_file.hpp"
#include "lib/threads.hpp"
#include "spots/colspot_tables.hpp"
#include "spots/scan_images.hpp"
#include "spots/spot_job_file.hpp"
#include "worker/image_list.hpp"
#include "worker/job_files.hpp"
#include "worker/job_split.hpp"

namespace zirp {
namespace {

[[noreturn]] void no_images() { fatal_error("NO DATA IMAGES REQUESTED FOR PROCESSING"); }
[[noreturn]] void no_free_handle() { fatal_error("NO FREE FILE HANDLE FOUND"); }

// Task ranges count from the start of the job block, so the offset turns them into positions in
// the whole image list.
void print_tasks(int32_t job, int32_t offset, std::span<const ColspotTask> tasks) {
  out_line("");
  out_line(" RESULTS FOR INDEPENDENT TASK #" + fmt::I(job, 2, 2));
  out_line(" NUMBER OF PARALLEL PROCESSES IN THIS TASK " +
           fmt::I(static_cast<int64_t>(tasks.size()), 4));
  for (const ColspotTask& t : tasks) {
    out_line(" PROCESS #" + fmt::I(t.number, 3) + " ANALYZES IMAGES " +
             fmt::I(offset + t.images.first, 8) + " ..." + fmt::I(offset + t.images.last, 8));
  }
}

}  // namespace

// Runs in three stages: a serial part that checks the input, takes the handles, reads the tables
// and opens the task files; the parallel loop; and a serial merge. Failures inside the loop are
// only recorded there and end the process after it.
void colspot(const ColspotInput& in, int32_t job) {
  const float cpu_start = cpu_seconds();
  const int32_t wall_start = wctime();
  if (in.images.NIMG < 1) no_images();
  // A negative NSEG becomes 0 before the conversion, since a negative number would turn into a
  // huge size_t.
  const auto nseg = static_cast<size_t>(std::max(in.NSEG, 0));
  if (in.NX < 1 || in.NY < 1 || in.SEGMENT.size() < nseg || in.QEDSL.size() < nseg) {
    internal_error(" !!! ERROR !!! ASSERTION #1 in COLSPOT");
  }

  const int32_t nthreads = std::max(in.NTHREADS, 1);
  // Equivalent to requiring 2 * nthreads + 2 <= kMaxUnit, but written so that a very large thread
  // count cannot overflow.
  if (nthreads > (kMaxUnit - 2) / 2) no_free_handle();
  std::vector<int32_t> units(2 * static_cast<size_t>(nthreads) + 2);
  freelun(units);
  for (int32_t u : units)
    if (u == 0) no_free_handle();
  const int control_unit = units[0];
  const int job_unit = units[1];

  std::vector<std::string> scratch;
  std::vector<TaskFile> files;
  // Task k writes its file through units[2k + 1] and reads images through units[2k]. With 4
  // threads there are 10 units, and task 4 uses units[8] and units[9].
  for (int32_t k = 1; k <= nthreads; ++k) {
    scratch.push_back(task_file_name(kScratchPrefix, job, k));
    files.push_back({task_file_name(kSpotJobPrefix, job, k), units[2 * static_cast<size_t>(k) + 1], {}});
  }

  // The tables borrow the scratch name of task 1. This is possible only because no task runs yet,
  // and the file is removed before that task uses the name.
  const ColspotTables tables = read_colspot_tables(job_unit, scratch[0], in.NX, in.NY);
  remove_files(std::span(scratch).first(1));

  const PositionRange block = job_block(in.images.NIMG, in.NJOBS, job);
  if (block.size() < 1) no_images();
  // For a block of list positions 101 to 200 the offset is 100, so block position 1 is list
  // position 101.
  const int32_t offset = block.first - 1;
  const std::vector<std::string> names =
      read_job_entries(in.images.IMAGE_LIST, in.images.NAMLEN, job_unit, block.first, block.last);

  std::vector<ColspotTask> tasks;
  for (const PositionRange& images : task_split(block.size(), nthreads)) {
    const auto k = static_cast<int32_t>(tasks.size()) + 1;
    tasks.push_back({k, units[2 * static_cast<size_t>(k)], scratch[static_cast<size_t>(k - 1)],
                     images});
  }
  // A block with fewer images than threads gives fewer tasks. The surplus files are dropped here,
  // so files, tasks and writers share one index from now on.
  files.resize(tasks.size());
  for (size_t k = 0; k < tasks.size(); ++k) files[k].images = tasks[k].images;
  if (job == 1) {
    print_tasks(job, offset, tasks);
    for (const std::string& line : colspot_legend(in)) out_line(line);
  }
  // The negated test also stops on NaN.
  if (!(in.STRONG_PIXEL > 0.0f)) fatal_error("SCANIMG :: SNRS<=0");

  // The copy lets the segment spans be cut to exactly nseg entries while the caller's input stays
  // unchanged. The spans still view the caller's arrays, and `shared` points into locals of this
  // function, which must live until the loop has ended.
  ColspotInput run = in;
  run.SEGMENT = in.SEGMENT.first(nseg);
  run.QEDSL = in.QEDSL.first(nseg);
  const ColspotJob shared{&run, &tables, names, offset, job, control_unit};
  std::vector<RecordWriter> writers(tasks.size());
  std::vector<std::string> all_files;
  for (const TaskFile& f : files) all_files.push_back(f.name);
  // Opening every task file before the loop makes an unwritable one end the job before any image
  // is read.
  for (size_t k = 0; k < tasks.size(); ++k) {
    if (!writers[k].open(files[k].name, files[k].unit)) {
      remove_files(all_files);
      fatal_error("CANNOT OPEN OR WRITE \"" + files[k].name + "\"");
    }
  }

  // One byte per task lets threads store their results side by side; std::vector<bool> packs
  // neighbours into shared bits, so such writes would race.
  std::vector<uint8_t> written(tasks.size(), 0);
  parallel_for(nthreads, static_cast<int32_t>(tasks.size()), [&](int32_t k) {
    const auto i = static_cast<size_t>(k);
    const bool ok = scanimg(shared, tasks[i], writers[i]);
    // close() stands first so that it runs even when the scan has failed; the task counts as
    // written only if both succeed.
    written[i] = writers[i].close() && ok;
  });
  // Checking in task order reports the lowest-numbered failed task, whichever thread failed first.
  for (size_t k = 0; k < tasks.size(); ++k) {
    if (written[k] == 0) {
      remove_files(all_files);
      remove_files(scratch);
      fatal_error("CANNOT OPEN OR WRITE \"" + files[k].name + "\"");
    }
  }

  merge_task_files(job, job_unit, offset, in.MINIMUM_NUMBER_OF_SPOTS, files, scratch, cpu_start,
                   wall_start);
  remove_files(scratch);
}

}  // namespace zirp
