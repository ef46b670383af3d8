// INTEGRATE job (see integrate.hpp): the job block of KPARM.ZIRP's images,
// its task split, the run's geometry and the calibration tables read once
// (read_run_tables), one parallel loop over the tasks (each integrate1,
// integration_run.hpp), then the tasks' files merged in task order.
//
// File handles: 3 NTHREADS + 2 taken before anything is opened; the first
// holds LP_nn.tmp, the second serves KPARM.ZIRP, the tables, bin2_nn.tmp
// and bin1_nn.tmp; task k owns handles 3k, 3k + 1, 3k + 2 (1-based places)
// for LP_nnkk.tmp, its images and bin_nnkk.tmp, and its scratch file
// SCRATCH_nnkk.tmp (task 1's also for compressed tables). All NTHREADS
// scratch names are removed at the end, also those of tasks that did not
// run.
//
// bin1_nn.tmp: the job's image count; one ImageResult per image of the
// block (worker/integration_records.hpp); the job's CPU and elapsed
// seconds. bin2_nn.tmp: the records of every image whose first
// IMAGE_CONTROL count c >= 1, c of them, in image order. LP_nn.tmp: the
// tasks' listing lines in task order, each cut to 512 characters and
// without trailing blanks.
//
// Ends the process (non-zero status) with one line on standard output:
//   too few free file handles, or a task listing that cannot be created:
//     " !!! ERROR !!! FILE UNIT NUMBERS CANNOT BE ASSIGNED"
//   an empty job block: " !!! ERROR !!! NO DATA IMAGES FOR PROCESSING"
//   KPARM.ZIRP missing or unreadable, or its image or segment count not
//     the run's: " !!! ERROR !!! CANNOT READ "KPARM.ZIRP""
//   ... ending before the job's last image:
//     " !!! ERROR !!! UNEXPECTED END OF FILE "KPARM.ZIRP""
//   NX or NY outside 1..32767: " !!! ERROR !!! BAD PARAMETER VALUES IN "INTEGRATE1""
//   a segment frame that cannot be made orthonormal:
//     " !!! ERROR !!! ILLEGAL DETECTOR PARAMETERS IN "KPARM.ZIRP""
//   a correction table missing, unreadable or of the wrong size:
//     " !!! ERROR !!! CANNOT READ "X,Y-CORRECTIONS.cbf""
//   BLANK.cbf or BKGINIT.cbf likewise: " !!! ERROR !!! CANNOT READ "<name>""
//   a task's piece that cannot be read back:
//     " !!! ERROR !!! CANNOT READ  <piece name, 50 characters>"
//   bin2_nn.tmp or bin1_nn.tmp not written whole (the part is removed), or
//   LP_nn.tmp: " !!! ERROR !!! CANNOT WRITE <name, 50 characters>"
#include "integration/integrate.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "integration/integration_run.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/file_units.hpp"
#include "lib/record_file.hpp"
#include "lib/kparm_file.hpp"
#include "lib/runtime.hpp"
#include "lib/text_file.hpp"
#include "lib/threads.hpp"
#include "worker/job_files.hpp"
#include "worker/job_split.hpp"

namespace zirp {
namespace {

constexpr size_t kListingLineLength = 512;
constexpr size_t kFileNameField = 50;

std::string name_field(const std::string& name) {
  std::string s = name;
  if (s.size() < kFileNameField) s.resize(kFileNameField, ' ');
  return s;
}

[[noreturn]] void no_units() { fatal_error("FILE UNIT NUMBERS CANNOT BE ASSIGNED"); }

[[noreturn]] void cannot_read_piece(const std::string& name) {
  stop_with_lines({" !!! ERROR !!! CANNOT READ  " + name_field(name)});
}

[[noreturn]] void cannot_write(const std::string& name) {
  remove_job_file(name);
  stop_with_lines({" !!! ERROR !!! CANNOT WRITE " + name_field(name)});
}

void print_tasks(int32_t skip, std::span<const PositionRange> tasks) {
  out_line(
      fmt::format("(/,' RESULTS FOR INDEPENDENT TASK #',I2,/,"
                  "' NUMBER OF PROCESSES RUNNING IN PARALLEL ',I4)",
                  1, static_cast<int32_t>(tasks.size())));
  for (size_t k = 0; k < tasks.size(); ++k) {
    out_line(fmt::format("(' PROCESS #',I3,' EVALUATES IMAGES ',I8,' ...',I8)",
                         static_cast<int32_t>(k + 1), skip + tasks[k].first, skip + tasks[k].last));
  }
}

void read_geometry(const IntegrateInput& in, int unit, int32_t skip, IntegrationRun& run,
                   std::span<ImageResult> images) {
  const std::string file = kKparmFileName;
  switch (read_kparm(file, unit, in.NIMG, in.NSEG, in.NAMLEN, skip, run, images)) {
    case KparmRead::Ok:
      return;
    case KparmRead::CannotRead:
      fatal_error("CANNOT READ \"" + file + "\"");
    case KparmRead::IllegalDetector:
      fatal_error("ILLEGAL DETECTOR PARAMETERS IN \"" + file + "\"");
    case KparmRead::EndOfFile:
      fatal_error("UNEXPECTED END OF FILE \"" + file + "\"");
  }
}

// Appends the tasks' reflection records to bin2_nn.tmp, images in order.
void merge_reflections(const std::string& name, int unit, std::span<const IntegrationTask> tasks,
                       std::span<const ImageResult> images) {
  RecordWriter out;
  if (!out.open(name, unit)) cannot_write(name);
  std::vector<std::byte> record;
  for (const IntegrationTask& t : tasks) {
    RecordReader piece;
    if (!piece.open(t.bin_name, t.bin_unit)) cannot_read_piece(t.bin_name);
    for (int32_t p = t.images.first; p <= t.images.last; ++p) {
      for (int32_t c = 0; c < images[static_cast<size_t>(p - 1)].control[0]; ++c) {
        if (piece.next(record) != RecordReader::Status::Ok ||
            record.size() != kIntegratedReflectionBytes) {
          cannot_read_piece(t.bin_name);
        }
        out.write(record);
      }
    }
    piece.close();
    remove_job_file(t.bin_name);
  }
  if (!out.close()) cannot_write(name);
}

void write_image_results(const std::string& name, int unit, std::span<const ImageResult> images,
                         size_t NAMLEN, float cpu_start, int32_t wall_start) {
  RecordWriter out;
  if (!out.open(name, unit)) cannot_write(name);
  RecordBuilder b;
  out.write(b.i32(static_cast<int32_t>(images.size())));
  for (const ImageResult& r : images) {
    b.clear();
    put_image_result(b, r, NAMLEN);
    out.write(b);
  }
  b.clear();
  out.write(b.f32(cpu_seconds() - cpu_start).f32(elapsed_seconds(wall_start, wctime())));
  if (!out.close()) cannot_write(name);
}

}  // namespace

void integrate(const IntegrateInput& in, int32_t job) {
  const float cpu_start = cpu_seconds();
  const int32_t wall_start = wctime();

  // File handles and names.
  const int32_t nthreads = std::max(in.NTHREADS, 1);
  if (nthreads > (kMaxUnit - 2) / 3) no_units();
  std::vector<int32_t> units(3 * static_cast<size_t>(nthreads) + 2);
  freelun(units);
  if (std::find(units.begin(), units.end(), 0) != units.end()) no_units();
  const std::string listing_name = job_file_name(kListingPiecePrefix, job);
  TextWriter listing;
  if (!listing.open(listing_name, units[0])) cannot_write(listing_name);

  // Job block and task split.
  const int32_t jobs = std::max(std::min(in.NIMG, in.NJOBS), 1);
  const PositionRange block = job_block(in.NIMG, jobs, job);
  if (block.size() < 1) fatal_error("NO DATA IMAGES FOR PROCESSING");
  const std::vector<PositionRange> split = task_split(block.size(), nthreads);
  const int32_t skip = block.first - 1;
  if (job == 1) print_tasks(skip, split);

  // Geometry and tables.
  std::vector<ImageResult> images(static_cast<size_t>(block.size()));
  for (ImageResult& r : images) r.name.assign(static_cast<size_t>(std::max(in.NAMLEN, 0)), ' ');
  IntegrationRun run;
  run.in = &in;
  run.job = job;
  read_geometry(in, units[1], skip, run, images);
  // The pixel positions of the labels are 16-bit: a detector larger than
  // that cannot be integrated (the tasks would refuse it after the tables).
  if (run.NX < 1 || run.NY < 1 || run.NX > kLargestPixelIndex || run.NY > kLargestPixelIndex) {
    fatal_error("BAD PARAMETER VALUES IN \"INTEGRATE1\"");
  }
  std::vector<std::string> scratch;
  for (int32_t k = 1; k <= nthreads; ++k) scratch.push_back(task_file_name(kScratchPrefix, job, k));
  if (const std::string bad = read_run_tables(units[1], scratch[0], run); !bad.empty()) {
    fatal_error("CANNOT READ \"" + bad + "\"");
  }

  // The tasks and their listing pieces.
  std::vector<IntegrationTask> tasks(split.size());
  std::vector<TextWriter> pieces(split.size());
  std::vector<std::string> piece_names;
  for (size_t k = 0; k < split.size(); ++k) {
    IntegrationTask& t = tasks[k];
    t.k = static_cast<int32_t>(k + 1);
    t.images = split[k];
    piece_names.push_back(task_file_name(kListingPiecePrefix, job, t.k));
    if (!pieces[k].open(piece_names[k], units[3 * k + 2])) no_units();
    t.listing = &pieces[k];
    t.image_unit = units[3 * k + 3];
    t.scratch = scratch[k];
    t.bin_unit = units[3 * k + 4];
    t.bin_name = task_file_name(kReflectionTaskPrefix, job, t.k);
  }

  parallel_for(nthreads, static_cast<int32_t>(tasks.size()),
               [&](int32_t k) { integrate1(run, tasks[static_cast<size_t>(k)], images); });

  // The job's files.
  for (size_t k = 0; k < tasks.size(); ++k) {
    if (!pieces[k].close()) cannot_read_piece(piece_names[k]);
    if (!copy_listing_piece(listing, piece_names[k], kListingLineLength, units[3 * k + 2])) {
      cannot_read_piece(piece_names[k]);
    }
  }
  if (!listing.close()) cannot_write(listing_name);
  merge_reflections(job_file_name(kReflectionJobPrefix, job), units[1], tasks, images);
  write_image_results(job_file_name(kStepResultPrefix, job), units[1], images,
                      static_cast<size_t>(std::max(in.NAMLEN, 0)), cpu_start, wall_start);
  for (const std::string& name : scratch) remove_job_file(name);
}

}  // namespace zirp
