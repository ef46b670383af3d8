// Binding of the real step routines to the driver's step table (see
// program_steps.hpp). Each in-process step gets the fields of the run's
// parameter set that its routine takes, by its field list
// (driver/keyword_copy.hpp), and the values derived for it.
#include "driver/program_steps.hpp"

#include <algorithm>
#include <string>

#include "calibration/goodpix.hpp"
#include "calibration/init.hpp"
#include "calibration/powder.hpp"
#include "calibration/xycorr.hpp"
#include "driver/keyword_copy.hpp"
#include "driver/step_preparations.hpp"
#include "driver/worker_step.hpp"
#include "filter/filter.hpp"
#include "indexing/zoduva.hpp"
#include "integration/integrate.hpp"
#include "lib/fatal.hpp"
#include "scaling/qolt.hpp"
#include "spots/colspot.hpp"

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
      [](DriverRun&) { qolt(kCorrectKeywordFile); },
  };
}

}  // namespace zirp
