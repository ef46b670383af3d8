// Worker steps of the driver (see worker_step.hpp).
//
// With one job the step's job routine runs here as job 1. With more, the
// step's parameter file is written, forkzirp starts the worker programs
// and returns when all have ended, and the parameter file is deleted; a
// job that failed (forkzirp's exit status names the first) stops the run
// before the join. The per-job files of the step are deleted before its
// jobs run, so that a join never reads what an earlier or crashed run
// left, and the jobs' time table starts from zero in each step.
#include "driver/worker_step.hpp"

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "driver/job_command.hpp"
#include "driver/job_plan.hpp"
#include "driver/keyword_copy.hpp"
#include "driver/step_listing.hpp"
#include "driver/step_preparations.hpp"
#include "filter/filter_job_file.hpp"
#include "filter/filter_parameters.hpp"
#include "image/generic_plugin.hpp"
#include "indexing/zoduva_parameters.hpp"
#include "integration/integrate_parameters.hpp"
#include "lib/fatal.hpp"
#include "lib/kparm_file.hpp"
#include "lib/runtime.hpp"
#include "lib/text_file.hpp"
#include "spots/colspot_parameters.hpp"
#include "spots/spot_job_file.hpp"
#include "worker/integration_records.hpp"
#include "worker/job_files.hpp"
#include "worker/run_detector.hpp"
#include "worker/spot_file.hpp"

namespace zirp {
namespace {

// What a worker step's jobs are called and what they leave.
struct StepFiles {
  std::string_view step;
  WorkerProgram worker;  // the single-threaded worker program and its parameter file
  std::string_view listing;
  std::array<std::string_view, 3> job_files;  // prefixes of the per-job files
  size_t job_file_kinds;
};

constexpr StepFiles kFilterFiles{"FILTER", kFilterWorker, "FILTER.LP", {kFilterJobPrefix}, 1};
constexpr StepFiles kColspotFiles{"COLSPOT", kColspotWorker, "COLSPOT.LP", {kSpotJobPrefix}, 1};
constexpr StepFiles kZoduvaFiles{
    "ZODUVA", kZoduvaWorker, "ZODUVA.LP", {kStepResultPrefix, kListingPiecePrefix}, 2};
constexpr StepFiles kIntegrateFiles{"INTEGRATE",
                                    kIntegrateWorker,
                                    "INTEGRATE.LP",
                                    {kStepResultPrefix, kReflectionJobPrefix, kListingPiecePrefix},
                                    3};

[[noreturn]] void cannot_write(std::string_view file) {
  fatal_error("CANNOT OPEN OR WRITE \"" + std::string(file) + "\"");
}

// The step's listing: every piece goes to the listing, then to standard
// output.
class StepListing {
 public:
  StepListing(std::string_view name, int unit) : name_(name) {
    if (!lp_.open(name_, unit)) cannot_write(name_);
  }
  void write(const std::vector<std::string>& pieces) {
    for (const std::string& piece : pieces) {
      lp_.write(piece);
      std::fwrite(piece.data(), 1, piece.size(), stdout);
    }
  }
  TextWriter& lp() { return lp_; }
  // The timing table, then the close.
  void finish(int32_t step_start, const DriverRun& run, int32_t NJOBS) {
    write(step_timing(elapsed_seconds(step_start, wctime()), run.TIMES, NJOBS));
    if (!lp_.close()) cannot_write(name_);
  }

 private:
  std::string name_;
  TextWriter lp_;
};

JobPlan plan_jobs(const DriverRun& run) {
  const InputParameters& p = run.par;
  return opt_cpu(p.NIMG, run.NPROC, p.NNODES, p.MAXIMUM_NUMBER_OF_PROCESSORS,
                 p.MAXIMUM_NUMBER_OF_JOBS);
}

HeaderContext header_context(const DriverRun& run, const JobPlan& plan) {
  return {run.par, run.banner_version, run.date, plan};
}

// Deletes the parameter file after the jobs: created anew and removed.
void remove_parameter_file(const std::string& path, int unit) {
  TextWriter f;
  if (!f.open(path, unit)) cannot_write(path);
  f.close();
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

template <class Input>
using JobRoutine = std::function<void(const Input&, int32_t)>;

// Runs the step's jobs with the plan's job and thread counts: job 1 in
// process, or NJOBS worker processes.
template <class Input>
void run_jobs(DriverRun& run, const StepFiles& files, const JobPlan& plan, Input in,
              const JobRoutine<Input>& job) {
  in.NTHREADS = plan.NTHREADS;
  in.NJOBS = plan.NJOBS;
  remove_job_files(std::span(files.job_files).first(files.job_file_kinds));
  run.TIMES.fill(0.0f);
  if (plan.NJOBS == 1) {
    job(in, 1);
    return;
  }
  const std::string path(files.worker.parameter_file);
  if (!write_parameters(path, run.work_unit, run.version, in, generic_data_plugin::library())) {
    cannot_write(path);
  }
  const std::vector<std::string> argv =
      forkzirp_arguments(plan, files.worker.name, run.NPROC, run.par.CLUSTER_NODES);
  const int status = run_worker_jobs(argv);
  remove_parameter_file(path, run.work_unit);
  // A failed job stops the run before the join touches any result file.
  if (status != 0) fatal_error(failed_jobs_message(files.step, argv, status));
}

void filter_step(DriverRun& run, const WorkerRoutines& r) {
  InputParameters& p = run.par;
  const int32_t start = wctime();
  const JobPlan plan = plan_jobs(run);
  StepListing listing(kFilterFiles.listing, run.listing_unit);
  listing.write(filter_header(header_context(run, plan)));

  std::vector<int8_t> mask(static_cast<size_t>(std::max(p.NX, 0)) *
                           static_cast<size_t>(std::max(p.NY, 0)));
  const int64_t trusted = r.trusted_pixels(p, mask);
  if (trusted < 1) fatal_error("SPATIAL CORRECTION TABLES UNAVAILABLE");

  FilterInput in = input_from_keywords<FilterInput>(p);
  in.I1BKG = mask;
  in.minimum_good_pixels = minimum_good_pixels(p.GFRACT, p.NBX, p.NBY, trusted);
  run_jobs(run, kFilterFiles, plan, in, r.filter);

  p.NIMG = r.join_filter(listing.lp(), {plan.NJOBS, in.images}, run.TIMES);
  // The image list now holds the accepted images only; INIT takes its
  // background images from it.
  clamp_background_range(p);
  listing.finish(start, run, plan.NJOBS);
}

void colspot_step(DriverRun& run, const WorkerRoutines& r) {
  const InputParameters& p = run.par;
  const int32_t start = wctime();
  const JobPlan plan = plan_jobs(run);
  StepListing listing(kColspotFiles.listing, run.listing_unit);
  listing.write(colspot_header(header_context(run, plan)));

  std::vector<std::array<float, 9>> QEDSL;
  if (!pixel_to_lab_matrices(p, QEDSL)) fatal_error("ILLEGAL DETECTOR PARAMETERS");

  ColspotInput in = input_from_keywords<ColspotInput>(p);
  in.QEDSL = QEDSL;
  run_jobs(run, kColspotFiles, plan, in, r.colspot);

  r.join_colspot(listing.lp(), {plan.NJOBS, in.images}, run.TIMES);
  listing.finish(start, run, plan.NJOBS);
}

void zoduva_step(DriverRun& run, const WorkerRoutines& r) {
  InputParameters& p = run.par;
  const int32_t start = wctime();
  StepListing listing(kZoduvaFiles.listing, run.listing_unit);
  const std::string spot_list = kSpotFileName;
  const SpotListScan scan = scan_spot_list(spot_list, run.work_unit, p.IMAGE_DIRECTORY);
  switch (scan.status) {
    case SpotListScan::Status::Ok:
      break;
    case SpotListScan::Status::CannotRead:
      fatal_error("CANNOT OPEN OR READ \"" + spot_list + "\"");
    case SpotListScan::Status::WrongDirectory:
      fatal_error("WRONG IMAGE DIRECTORY on \"" + spot_list + "\"");
    case SpotListScan::Status::NoSpots:
      fatal_error("NO SPOTS FOUND on \"" + spot_list + "\"");
  }
  p.NIMG = scan.NIMG;
  const JobPlan plan = plan_jobs(run);
  const std::array<float, 2> origin = corrected_origin(p);
  listing.write(zoduva_header(header_context(run, plan), origin[0], origin[1]));

  ZoduvaInput in = input_from_keywords<ZoduvaInput>(p);
  in.detector.ORGX = origin[0];
  in.detector.ORGY = origin[1];
  // Every segment must lie at a distance from the crystal (COLSPOT, which
  // checks the same, need not have run before).
  std::vector<std::array<float, 9>> QEDSL;
  if (!segment_matrices(in.detector, QEDSL)) fatal_error("ILLEGAL DETECTOR PARAMETERS");
  in.rotation = rotation_vector(p);
  run_jobs(run, kZoduvaFiles, plan, in, r.zoduva);

  ZoduvaJoinInput j;
  j.work_unit = run.work_unit;
  j.NJOBS = plan.NJOBS;
  j.total_spots = scan.total_spots;
  j.NAMLEN = p.NAMLEN;
  j.MINIMUM_FRACTION_OF_INDEXED_SPOTS = p.MINIMUM_FRACTION_OF_INDEXED_SPOTS;
  j.X_RAY_WAVELENGTH = p.X_RAY_WAVELENGTH;
  j.header = kparm_header_of(p);
  j.SEGMENT = input_from_keywords<RunDetector>(p).SEGMENT;
  r.join_zoduva(listing.lp(), j, run.TIMES);
  listing.finish(start, run, plan.NJOBS);
}

void integrate_step(DriverRun& run, const WorkerRoutines& r) {
  InputParameters& p = run.par;
  const int32_t start = wctime();
  StepListing listing(kIntegrateFiles.listing, run.listing_unit);
  const std::string kparm = kKparmFileName;
  // The whole file, before any job: every job reads its share of the image
  // blocks, and a block moved by lines added or lost would give its images
  // other images' numbers.
  const KparmReading read = read_kparm_file(kparm, run.work_unit, p);
  switch (read.status) {
    case KparmStatus::Ok:
      break;
    case KparmStatus::CannotRead:
      fatal_error("CANNOT OPEN OR READ \"" + kparm + "\"");
    case KparmStatus::Inconsistent:
      fatal_error("\"" + kparm + "\" INCONSISTENT WITH \"ZIRP.INP\"");
    case KparmStatus::IllegalSpaceGroup:
      fatal_error("ILLEGAL SPACE_GROUP_NUMBER " + std::to_string(p.SPACE_GROUP_NUMBER) +
                  " IN \"" + kparm + "\"");
    case KparmStatus::Damaged:
      fatal_error("\"" + kparm + "\" DAMAGED AT LINE " + std::to_string(read.line));
    case KparmStatus::CutShort:
      fatal_error("\"" + kparm + "\" CUT SHORT AT LINE " + std::to_string(read.line));
  }
  const JobPlan plan = plan_jobs(run);
  listing.write(integrate_header(header_context(run, plan)));
  if (p.NIMG <= 0) fatal_error("NO DATA IMAGES FOR PROCESSING");

  run_jobs(run, kIntegrateFiles, plan, input_from_keywords<IntegrateInput>(p), r.integrate);

  IntegrateJoinInput j;
  j.NJOBS = plan.NJOBS;
  j.NIMG = p.NIMG;
  j.NAMLEN = p.NAMLEN;
  j.run = hkl_run_of(p, run.banner_version);
  j.SEGMENT = input_from_keywords<RunDetector>(p).SEGMENT;
  r.join_integrate(listing.lp(), j, run.TIMES);
  listing.finish(start, run, plan.NJOBS);
}

}  // namespace

void run_worker_step(Step step, DriverRun& run, const WorkerRoutines& routines) {
  switch (step) {
    case Step::FILTER:
      filter_step(run, routines);
      return;
    case Step::COLSPOT:
      colspot_step(run, routines);
      return;
    case Step::ZODUVA:
      zoduva_step(run, routines);
      return;
    case Step::INTEGRATE:
      integrate_step(run, routines);
      return;
    default:
      internal_error(" NOT A WORKER STEP IN \"run_worker_step\"");
  }
}

}  // namespace zirp
