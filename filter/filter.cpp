// FILTER job (see filter.hpp): the job block of the image list, its task
// split, one parallel loop over the tasks (each an image acceptance task,
// image_acceptance.hpp) and FILTER_nn.tmp (filter_job_file.hpp).
// File handles: the first of NTHREADS + 2 serves the image list, the second
// FILTER_nn.tmp, handle k + 2 task k's image reading. Every task k has its
// scratch file SCRATCH_nnkk.tmp for decompressed images, removed at the end.
#include "filter/filter.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include "filter/filter_job_file.hpp"
#include "filter/good_boxes.hpp"
#include "filter/image_acceptance.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/file_units.hpp"
#include "lib/runtime.hpp"
#include "lib/text_fields.hpp"
#include "lib/text_file.hpp"
#include "lib/threads.hpp"
#include "worker/image_list.hpp"
#include "worker/job_files.hpp"
#include "worker/job_split.hpp"

namespace zirp {
namespace {

[[noreturn]] void no_images() { fatal_error("NO DATA IMAGES REQUESTED FOR PROCESSING"); }
[[noreturn]] void no_free_handle() { fatal_error("NO FREE FILE HANDLE FOUND"); }

// The console block of job 1, printed before and after the loop.
void print_tasks(int32_t job, const PositionRange& block, const std::vector<FilterTask>& tasks) {
  out_line("");
  out_line(" RESULTS FOR INDEPENDENT TASK #" + fmt::I(job, 2));
  out_line(" NUMBER OF PARALLEL PROCESSES IN THIS TASK " +
           fmt::I(static_cast<int64_t>(tasks.size()), 4));
  const int32_t skip = block.first - 1;
  for (size_t k = 0; k < tasks.size(); ++k) {
    out_line(" PROCESS #" + fmt::I(static_cast<int64_t>(k + 1), 3) + " ANALYZES IMAGES " +
             fmt::I(skip + tasks[k].images.first, 8) + " ..." +
             fmt::I(skip + tasks[k].images.last, 8));
  }
}

// Writes FILTER_nn.tmp (filter_job_file.hpp); a file that cannot be
// written whole is removed before the job ends, so the join never takes
// part of it.
void write_job_file(const std::string& path, int unit, const FilterInput& in,
                    std::span<const std::string> names, std::span<const uint8_t> accept,
                    float cpu_start, int32_t wall_start) {
  TextWriter out;
  if (!out.open(path, unit)) no_free_handle();
  const auto fail = [&] {
    out.close();
    remove_job_file(path);
    no_free_handle();
  };
  const size_t width = static_cast<size_t>(std::max(in.images.NAMLEN, 0));
  for (size_t i = 0; i < names.size(); ++i) {
    if (accept[i] == 1) write_filter_entry(out, names[i], width);
  }
  write_filter_end(out, width, cpu_seconds() - cpu_start, elapsed_seconds(wall_start, wctime()));
  out.flush();
  if (!out.ok()) fail();
  if (!out.close()) fail();
}

}  // namespace

void filter(const FilterInput& in, int32_t job) {
  const float cpu_start = cpu_seconds();
  const int32_t wall_start = wctime();
  if (in.images.NIMG < 1) no_images();
  const auto nseg = static_cast<size_t>(std::max(in.NSEG, 0));
  if (in.SEGMENT.size() < nseg || in.NX < 0 || in.NY < 0 ||
      in.I1BKG.size() != static_cast<size_t>(in.NX) * static_cast<size_t>(in.NY)) {
    internal_error(" !!! ERROR !!! ASSERTION #1 in FILTER");
  }
  FilterInput run = in;
  run.SEGMENT = in.SEGMENT.first(nseg);
  const int64_t capacity = largest_box_count(run.SEGMENT, in.NBX, in.NBY);

  const int32_t nthreads = std::max(in.NTHREADS, 1);
  if (nthreads > kMaxUnit - 2) no_free_handle();
  std::vector<int32_t> units(static_cast<size_t>(nthreads) + 2);
  freelun(units);
  for (int32_t u : units)
    if (u == 0) no_free_handle();

  const PositionRange block = job_block(in.images.NIMG, in.NJOBS, job);
  if (block.size() < 1) no_images();
  const std::vector<std::string> names =
      read_job_entries(in.images.IMAGE_LIST, in.images.NAMLEN, units[0], block.first, block.last);
  std::vector<uint8_t> accept(names.size(), 0);

  std::vector<std::string> scratch;
  for (int k = 1; k <= nthreads; ++k) scratch.push_back(task_file_name(kScratchPrefix, job, k));
  std::vector<FilterTask> tasks;
  for (const PositionRange& images : task_split(block.size(), nthreads)) {
    const size_t k = tasks.size();
    tasks.push_back({units[k + 2], scratch[k], images});
  }
  const UnusablePixels unusable(in.I1BKG, in.MINIMUM_VALID_PIXEL_VALUE);
  if (job == 1) print_tasks(job, block, tasks);

  parallel_for(nthreads, static_cast<int32_t>(tasks.size()), [&](int32_t k) {
    filter1(run, tasks[static_cast<size_t>(k)], names, unusable, capacity, accept);
  });
  if (job == 1) print_tasks(job, block, tasks);

  write_job_file(job_file_name(kFilterJobPrefix, job), units[1], in, names, accept, cpu_start, wall_start);
  for (const std::string& name : scratch) remove_job_file(name);
}

}  // namespace zirp
