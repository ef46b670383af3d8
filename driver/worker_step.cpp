// Worker steps of the driver (see worker_step.hpp).
//
// With one job the step's job routine runs here as job 1. With more, the
// step's parameter file is written, forkzirp starts the worker programs
// and returns when all have ended, and the parameter file is deleted. The
// per-job files of the step are deleted before its jobs run, so that a
// join never reads what an earlier or crashed run left, and the jobs' time
// table starts from zero in each step.
#include "driver/worker_step.hpp"

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "driver/job_command.hpp"
#include "filter/filter_job_file.hpp"
#include "spots/spot_job_file.hpp"
#include "worker/integration_records.hpp"
#include "worker/job_files.hpp"
#include "driver/job_plan.hpp"
#include "driver/step_listing.hpp"
#include "driver/step_preparations.hpp"
#include "worker/worker_parameters.hpp"
#include "image/generic_plugin.hpp"
#include "lib/fatal.hpp"
#include "lib/runtime.hpp"
#include "lib/kparm_file.hpp"
#include "lib/text_file.hpp"
#include "worker/spot_file.hpp"

namespace zirp {
namespace {

// What a worker step's jobs are called and what they leave.
struct StepFiles {
  std::string_view program;         // the single-threaded worker program
  std::string_view parameter_file;  // read by the worker programs
  std::string_view listing;
  std::array<std::string_view, 3> job_files;  // prefixes of the per-job files
  size_t job_file_kinds;
};

constexpr StepFiles kFilterFiles{"zirpsieve", kFilterParameterFile, "FILTER.LP", {kFilterJobPrefix}, 1};
constexpr StepFiles kColspotFiles{"zirppeaks", kColspotParameterFile, "COLSPOT.LP", {kSpotJobPrefix}, 1};
constexpr StepFiles kZoduvaFiles{
    "zirplattice", kZoduvaParameterFile, "ZODUVA.LP", {kStepResultPrefix, kListingPiecePrefix}, 2};
constexpr StepFiles kIntegrateFiles{
    "zirpmeasure", kIntegrateParameterFile, "INTEGRATE.LP", {kStepResultPrefix, kReflectionJobPrefix, kListingPiecePrefix}, 3};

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

// The first NSEG entries of a per-segment array.
template <class T>
std::span<const T> segments(const InputParameters& p, const std::vector<T>& v) {
  return std::span<const T>(v).first(std::min(v.size(), static_cast<size_t>(std::max(p.NSEG, 0))));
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
template <class Input>
using ParameterWriter = bool (*)(const std::string&, int, std::string_view, const Input&,
                                 std::string_view);

// Runs the step's jobs: job 1 in process, or NJOBS worker processes.
template <class Input>
void run_jobs(DriverRun& run, const StepFiles& files, const JobPlan& plan, const Input& in,
              const JobRoutine<Input>& job, ParameterWriter<Input> write_parameters) {
  remove_job_files(std::span(files.job_files).first(files.job_file_kinds));
  run.TIMES.fill(0.0f);
  if (plan.NJOBS == 1) {
    job(in, 1);
    return;
  }
  const std::string path(files.parameter_file);
  if (!write_parameters(path, run.work_unit, run.version, in, generic_data_plugin::library())) {
    cannot_write(path);
  }
  run_worker_jobs(forkzirp_arguments(plan, files.program, run.NPROC, run.par.CLUSTER_NODES));
  remove_parameter_file(path, run.work_unit);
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

  FilterInput in;
  in.NX = p.NX;
  in.NY = p.NY;
  in.NBX = p.NBX;
  in.NBY = p.NBY;
  in.NSEG = p.NSEG;
  in.SEGMENT = segments(p, p.SEGMENT);
  in.MINIMUM_VALID_PIXEL_VALUE = p.MINIMUM_VALID_PIXEL_VALUE;
  in.I1BKG = mask;
  in.minimum_good_pixels = minimum_good_pixels(p.GFRACT, p.NBX, p.NBY, trusted);
  in.SECONDS = p.SECONDS;
  in.IMGFORMAT = p.IMGFORMAT;
  in.IMAGE_DIRECTORY = p.IMAGE_DIRECTORY;
  in.IMAGE_LIST = p.IMAGE_LIST;
  in.NAMLEN = p.NAMLEN;
  in.NIMG = p.NIMG;
  in.NTHREADS = plan.NTHREADS;
  in.NJOBS = plan.NJOBS;
  run_jobs(run, kFilterFiles, plan, in, r.filter, write_filter_parameters);

  p.NIMG = r.join_filter(listing.lp(), {plan.NJOBS, p.IMAGE_LIST, p.NAMLEN, p.NIMG}, run.TIMES);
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

  ColspotInput in;
  in.QEDSL = QEDSL;
  in.INCIDENT_BEAM_DIRECTION = p.INCIDENT_BEAM_DIRECTION;
  in.MINIMUM_VALID_PIXEL_VALUE = p.MINIMUM_VALID_PIXEL_VALUE;
  in.MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT = p.MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT;
  in.MINIMUM_NUMBER_OF_SPOTS = p.MINIMUM_NUMBER_OF_SPOTS;
  in.MAXIMUM_NUMBER_OF_SPOTS = p.MAXIMUM_NUMBER_OF_SPOTS;
  in.STRONG_PIXEL = p.STRONG_PIXEL;
  in.NBX = p.NBX;
  in.NBY = p.NBY;
  in.NX = p.NX;
  in.NY = p.NY;
  in.IMGFORMAT = p.IMGFORMAT;
  in.IMAGE_DIRECTORY = p.IMAGE_DIRECTORY;
  in.IMAGE_LIST = p.IMAGE_LIST;
  in.NAMLEN = p.NAMLEN;
  in.NIMG = p.NIMG;
  in.NSEG = p.NSEG;
  in.SEGMENT = segments(p, p.SEGMENT);
  in.NTHREADS = plan.NTHREADS;
  in.NJOBS = plan.NJOBS;
  run_jobs(run, kColspotFiles, plan, in, r.colspot, write_colspot_parameters);

  r.join_colspot(listing.lp(), {plan.NJOBS, p.IMAGE_DIRECTORY, p.IMAGE_LIST, p.NAMLEN, p.NIMG},
                 run.TIMES);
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

  ZoduvaInput in;
  in.NX = p.NX;
  in.NY = p.NY;
  in.QX = p.QX;
  in.QY = p.QY;
  in.ORGX = origin[0];
  in.ORGY = origin[1];
  in.DETECTOR_DISTANCE = p.DETECTOR_DISTANCE;
  in.ED = p.ED;
  in.NSEG = p.NSEG;
  in.ORGXS = segments(p, p.ORGXS);
  in.ORGYS = segments(p, p.ORGYS);
  in.FS = segments(p, p.FS);
  in.EDS = segments(p, p.EDS);
  in.X_RAY_WAVELENGTH = p.X_RAY_WAVELENGTH;
  in.INCIDENT_BEAM_DIRECTION = p.INCIDENT_BEAM_DIRECTION;
  in.rotation = rotation_vector(p);
  in.SPACE_GROUP_NUMBER = p.SPACE_GROUP_NUMBER;
  in.UNIT_CELL_CONSTANTS = p.UNIT_CELL_CONSTANTS;
  in.REFINE_ZODUVA = p.REFINE_ZODUVA;
  in.RGRID = p.RGRID;
  in.SEPMIN = p.SEPMIN;
  in.CLUSTER_RADIUS = p.CLUSTER_RADIUS;
  in.MAXIMUM_NUMBER_OF_DIFFERENCE_VECTOR_CLUSTERS = p.MAXIMUM_NUMBER_OF_DIFFERENCE_VECTOR_CLUSTERS;
  in.NUMBER_OF_TESTED_BASIS_ORIENTATIONS = p.NUMBER_OF_TESTED_BASIS_ORIENTATIONS;
  in.INTEGER_ERROR = p.INTEGER_ERROR;
  in.INDEX_ERROR = p.INDEX_ERROR;
  in.INDEX_MAGNITUDE = p.INDEX_MAGNITUDE;
  in.INDEX_QUALITY = p.INDEX_QUALITY;
  in.MERGE_TREE = p.MERGE_TREE;
  in.MAXIMUM_ERROR_OF_SPOT_POSITION = p.MAXIMUM_ERROR_OF_SPOT_POSITION;
  in.MINIMUM_FRACTION_OF_INDEXED_SPOTS = p.MINIMUM_FRACTION_OF_INDEXED_SPOTS;
  in.MAX_CELL_AXIS_ERROR = p.MAX_CELL_AXIS_ERROR;
  in.MAX_CELL_ANGLE_ERROR = p.MAX_CELL_ANGLE_ERROR;
  in.TRUSTED_REGION = p.TRUSTED_REGION;
  in.INCLUDE_RESOLUTION_RANGE = p.INCLUDE_RESOLUTION_RANGE;
  in.EXCLUDE_RESOLUTION_RANGE = p.EXCLUDE_RESOLUTION_RANGE;
  in.NIMG = p.NIMG;
  in.NAMLEN = p.NAMLEN;
  in.NTHREADS = plan.NTHREADS;
  in.NJOBS = plan.NJOBS;
  run_jobs(run, kZoduvaFiles, plan, in, r.zoduva, write_zoduva_parameters);

  ZoduvaJoinInput j;
  j.work_unit = run.work_unit;
  j.NSEG = p.NSEG;
  j.SEGMENT = segments(p, p.SEGMENT);
  j.NJOBS = plan.NJOBS;
  j.NIMG = p.NIMG;
  j.total_spots = scan.total_spots;
  j.IMAGE_DIRECTORY = p.IMAGE_DIRECTORY;
  j.NAMLEN = p.NAMLEN;
  j.MINIMUM_FRACTION_OF_INDEXED_SPOTS = p.MINIMUM_FRACTION_OF_INDEXED_SPOTS;
  j.X_RAY_WAVELENGTH = p.X_RAY_WAVELENGTH;
  j.NX = p.NX;
  j.NY = p.NY;
  j.QX = p.QX;
  j.QY = p.QY;
  j.SPACE_GROUP_NUMBER = p.SPACE_GROUP_NUMBER;
  j.OSCILLATION_RANGE = p.OSCILLATION_RANGE;
  j.ROTATION_AXIS = p.ROTATION_AXIS;
  r.join_zoduva(listing.lp(), j, run.TIMES);
  listing.finish(start, run, plan.NJOBS);
}

void integrate_step(DriverRun& run, const WorkerRoutines& r) {
  InputParameters& p = run.par;
  const int32_t start = wctime();
  StepListing listing(kIntegrateFiles.listing, run.listing_unit);
  const std::string kparm = kKparmFileName;
  switch (read_kparm_header(kparm, run.work_unit, p)) {
    case KparmStatus::Ok:
      break;
    case KparmStatus::CannotRead:
      fatal_error("CANNOT OPEN OR READ \"" + kparm + "\"");
    case KparmStatus::Inconsistent:
      fatal_error("\"" + kparm + "\" INCONSISTENT WITH \"ZIRP.INP\"");
  }
  const JobPlan plan = plan_jobs(run);
  listing.write(integrate_header(header_context(run, plan)));
  if (p.NIMG <= 0) fatal_error("NO DATA IMAGES FOR PROCESSING");

  IntegrateInput in;
  in.SECONDS = p.SECONDS;
  in.MINIMUM_VALID_PIXEL_VALUE = p.MINIMUM_VALID_PIXEL_VALUE;
  in.OVERLOAD = p.OVERLOAD;
  in.BACKGROUND_PIXEL = p.BACKGROUND_PIXEL;
  in.SIGNAL_PIXEL = p.SIGNAL_PIXEL;
  in.MAXIMUM_ERROR_OF_SPOT_POSITION = p.MAXIMUM_ERROR_OF_SPOT_POSITION;
  in.MINIMUM_ZETA = p.MINIMUM_ZETA;
  in.INCLUDE_RESOLUTION_RANGE = p.INCLUDE_RESOLUTION_RANGE;
  in.EXCLUDE_RESOLUTION_RANGE = p.EXCLUDE_RESOLUTION_RANGE;
  in.IMGFORMAT = p.IMGFORMAT;
  in.NIMG = p.NIMG;
  in.NSEG = p.NSEG;
  in.NBX = p.NBX;
  in.NBY = p.NBY;
  in.CUT = p.CUT;
  in.MINPK = p.MINPK;
  in.PROFILE_FITTING = p.PROFILE_FITTING;
  in.NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA_BETA =
      p.NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA_BETA;
  in.BEAM_DIVERGENCE = p.BEAM_DIVERGENCE;
  in.BEAM_DIVERGENCE_E_S_D = p.BEAM_DIVERGENCE_E_S_D;
  in.REFLECTING_RANGE_E_S_D = p.REFLECTING_RANGE_E_S_D;
  in.AIR = p.AIR;
  in.SILICON = p.SILICON;
  in.SENSOR_THICKNESS = p.SENSOR_THICKNESS;
  in.FRACTION_OF_POLARIZATION = p.FRACTION_OF_POLARIZATION;
  in.POLARIZATION_PLANE_NORMAL = p.POLARIZATION_PLANE_NORMAL;
  in.REFINE_ZODUVA = p.REFINE_ZODUVA;
  in.REFINE_SEGMENT = segments(p, p.REFINE_SEGMENT);
  in.NAMLEN = p.NAMLEN;
  in.NTHREADS = plan.NTHREADS;
  in.NJOBS = plan.NJOBS;
  run_jobs(run, kIntegrateFiles, plan, in, r.integrate, write_integrate_parameters);

  IntegrateJoinInput j;
  j.version = run.banner_version;
  j.DETECTOR = p.DETECTOR;
  j.NJOBS = plan.NJOBS;
  j.NIMG = p.NIMG;
  j.NSEG = p.NSEG;
  j.SEGMENT = segments(p, p.SEGMENT);
  j.IMAGE_DIRECTORY = p.IMAGE_DIRECTORY;
  j.NAMLEN = p.NAMLEN;
  j.OSCILLATION_RANGE = p.OSCILLATION_RANGE;
  j.ROTATION_AXIS = p.ROTATION_AXIS;
  j.FRACTION_OF_POLARIZATION = p.FRACTION_OF_POLARIZATION;
  j.POLARIZATION_PLANE_NORMAL = p.POLARIZATION_PLANE_NORMAL;
  j.SPACE_GROUP_NUMBER = p.SPACE_GROUP_NUMBER;
  j.NX = p.NX;
  j.NY = p.NY;
  j.QX = p.QX;
  j.QY = p.QY;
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
