// Binding of the real step routines to the driver's step table (see
// program_steps.hpp). Each in-process step gets the fields of the run's
// parameter set that its routine takes, by its field list
// (driver/keyword_copy.hpp), and the values derived for it.
#include "driver/program_steps.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "calibration/goodpix.hpp"
#include "calibration/init.hpp"
#include "calibration/powder.hpp"
#include "calibration/xycorr.hpp"
#include "driver/joins.hpp"
#include "driver/keyword_copy.hpp"
#include "driver/run_lock.hpp"
#include "driver/step_preparations.hpp"
#include "driver/worker_step.hpp"
#include "filter/filter.hpp"
#include "filter/filter_parameters.hpp"
#include "image/calibration_tables.hpp"
#include "image/correction_tables.hpp"
#include "indexing/zoduva.hpp"
#include "indexing/zoduva_parameters.hpp"
#include "integration/integrate.hpp"
#include "integration/integrate_parameters.hpp"
#include "lib/fatal.hpp"
#include "lib/kparm_file.hpp"
#include "lib/text_fields.hpp"
#include "scaling/qolt.hpp"
#include "spots/colspot.hpp"
#include "spots/colspot_parameters.hpp"
#include "spots/scan_images.hpp"
#include "worker/integrate_hkl.hpp"
#include "worker/spot_file.hpp"

namespace zirp {
namespace {

// The driver's own keyword file, padded as the scaling engine takes it.
constexpr std::string_view kCorrectKeywordFile = "ZIRP.INP   ";

// Stop the run before a step that needs a keyword that was left out.
void require(const std::string& missing) {
  if (!missing.empty()) fatal_error(missing);
}
void require_origin_and_beam(const InputParameters& p) {
  require(missing_origin_message(p));
  require(missing_beam_message(p));
}

void run_xycorr(DriverRun& run) {
  const InputParameters& p = run.par;
  // Only the sensor parallax depends on the origin.
  if (xycorr_method(detector_word(p.DETECTOR), p.BRASS_PLATE_IMAGE) == XycorrMethod::Parallax &&
      p.SENSOR_THICKNESS > 0.0f && p.SILICON > 0.0f) {
    require(missing_origin_message(p));
  }
  XycorrInput in = input_from_keywords<XycorrInput>(p);
  in.version = run.banner_version;
  in.hole_distance = p.HOLE_DISTANCE / p.QX;
  xycorr(in);
}

void run_init(DriverRun& run) {
  const InputParameters& p = run.par;
  InitInput in = input_from_keywords<InitInput>(p);
  in.version = run.banner_version;
  // The threads a worker step would take: the processors, at most
  // MAXIMUM_NUMBER_OF_PROCESSORS= when given.
  in.threads = p.MAXIMUM_NUMBER_OF_PROCESSORS > 0
                   ? std::min(p.MAXIMUM_NUMBER_OF_PROCESSORS, run.NPROC)
                   : run.NPROC;
  init(in);
}

void run_powder(DriverRun& run) {
  const InputParameters& p = run.par;
  require_origin_and_beam(p);
  PowderInput in = input_from_keywords<PowderInput>(p);
  in.version = run.banner_version;
  powder(in);
}

// The job routines of this build, the trusted-pixel mask and the joins.
WorkerRoutines worker_routines() {
  WorkerRoutines r;
  r.trusted_pixels = [](const InputParameters& p, std::span<int8_t> mask) {
    return goodpix(input_from_keywords<GoodpixInput>(p), mask);
  };
  r.filter = filter;
  r.colspot = colspot;
  r.zoduva = zoduva;
  r.integrate = integrate;
  return r;
}

template <Step S>
void worker(DriverRun& run) {
  if constexpr (S == Step::COLSPOT || S == Step::ZODUVA) require_origin_and_beam(run.par);
  run_worker_step(S, run, worker_routines());
}

// The files of the run that CORRECT's outputs must not replace (beside
// ZIRP.INP, which the engine reads itself): the lock, the image list, every
// step's result and control files, the worker parameter files and the step
// listings.
std::vector<std::string> run_files(const InputParameters& p) {
  std::vector<std::string> files;
  for (std::string_view f : {kRunLockFile, kXCorrectionsFile, kYCorrectionsFile,
                             kDarkTableFile, kGainTableFile, kBackgroundTableFile})
    files.emplace_back(f);
  for (const char* f : {kSpotFileName, kSpotImageList, kKparmFileName, kIntegrateFileName})
    files.emplace_back(f);
  for (const WorkerProgram& w : {kFilterWorker, kColspotWorker, kZoduvaWorker, kIntegrateWorker})
    files.emplace_back(w.parameter_file);
  for (std::string_view step : kStepNames) files.push_back(std::string(step) + ".LP");
  // The control images of XYCORR, COLSPOT and POWDER.
  files.emplace_back(kFrameImage);
  files.push_back(control_image_name(1));
  files.emplace_back(kPowderImage);
  files.emplace_back(trim_right(p.IMAGE_LIST));
  return files;
}

void run_correct(DriverRun& run) { qolt(kCorrectKeywordFile, run_files(run.par)); }

}  // namespace

StepTable program_steps() {
  return {
      run_xycorr,
      worker<Step::FILTER>,
      run_init,
      worker<Step::COLSPOT>,
      run_powder,
      worker<Step::ZODUVA>,
      worker<Step::INTEGRATE>,
      run_correct,
  };
}

}  // namespace zirp
