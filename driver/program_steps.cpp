// Binding of the real step routines to the driver's step table (see
// program_steps.hpp). Each in-process step gets the fields of the run's
// parameter set that its routine takes.
#include "driver/program_steps.hpp"

#include <algorithm>
#include <string>

#include "calibration/init.hpp"
#include "calibration/powder.hpp"
#include "calibration/xycorr.hpp"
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

}  // namespace

GoodpixInput trusted_pixel_input(const InputParameters& p) {
  GoodpixInput in;
  in.TRUSTED_REGION = p.TRUSTED_REGION;
  in.NX = p.NX;
  in.NY = p.NY;
  in.NBX = p.NBX;
  in.NBY = p.NBY;
  in.UNTRUSTED_ELLIPSE = p.UNTRUSTED_ELLIPSE;
  in.UNTRUSTED_RECTANGLE = p.UNTRUSTED_RECTANGLE;
  in.UNTRUSTED_QUADRILATERAL = p.UNTRUSTED_QUADRILATERAL;
  in.NSEG = p.NSEG;
  in.SEGMENT = p.SEGMENT;
  return in;
}

namespace {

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
  XycorrInput in;
  in.version = run.banner_version;
  in.DETECTOR = p.DETECTOR;
  in.NX = p.NX;
  in.NY = p.NY;
  in.QX = p.QX;
  in.QY = p.QY;
  in.TEST = p.TEST;
  in.hole_distance = p.HOLE_DISTANCE / p.QX;
  in.MXHOLE = p.MXHOLE;
  in.MNHOLE = p.MNHOLE;
  in.BRASS_PLATE_IMAGE = p.BRASS_PLATE_IMAGE;
  in.ROFF = p.ROFF;
  in.TOFF = p.TOFF;
  in.X_GEO_CORR = p.X_GEO_CORR;
  in.Y_GEO_CORR = p.Y_GEO_CORR;
  in.STOE_CALIBRATION_PARAMETERS = p.STOE_CALIBRATION_PARAMETERS;
  in.SENSOR_THICKNESS = p.SENSOR_THICKNESS;
  in.SILICON = p.SILICON;
  in.ORGX = p.ORGX;
  in.ORGY = p.ORGY;
  in.DETECTOR_DISTANCE = p.DETECTOR_DISTANCE;
  in.ED = p.ED;
  in.NSEG = p.NSEG;
  in.SEGMENT = p.SEGMENT;
  in.EDS = p.EDS;
  in.ORGXS = p.ORGXS;
  in.ORGYS = p.ORGYS;
  in.FS = p.FS;
  xycorr(in);
}

void run_init(DriverRun& run) {
  const InputParameters& p = run.par;
  InitInput in;
  in.version = run.banner_version;
  in.MINIMUM_VALID_PIXEL_VALUE = p.MINIMUM_VALID_PIXEL_VALUE;
  in.DARK_CURRENT_IMAGE = p.DARK_CURRENT_IMAGE;
  in.IMGFORMAT = p.IMGFORMAT;
  in.IMAGE_DIRECTORY = p.IMAGE_DIRECTORY;
  in.IMAGE_LIST = p.IMAGE_LIST;
  in.NAMLEN = p.NAMLEN;
  in.BACKGROUND_RANGE = p.BACKGROUND_RANGE;
  in.SECONDS = p.SECONDS;
  in.GAIN = p.GAIN;
  in.OFFSET = p.OFFSET;
  in.TEST = p.TEST;
  in.MINIMUM_FRACTION_OF_BACKGROUND_REGION = p.MINIMUM_FRACTION_OF_BACKGROUND_REGION;
  in.mask = trusted_pixel_input(p);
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
  PowderInput in;
  in.version = run.banner_version;
  in.INCIDENT_BEAM_DIRECTION = p.INCIDENT_BEAM_DIRECTION;
  in.POWDER_CENTER_CORRECTION = p.POWDER_CENTER_CORRECTION;
  in.QX = p.QX;
  in.QY = p.QY;
  in.ORGX = p.ORGX;
  in.ORGY = p.ORGY;
  in.DETECTOR_DISTANCE = p.DETECTOR_DISTANCE;
  in.ED = p.ED;
  in.NSEG = p.NSEG;
  in.ORGXS = p.ORGXS;
  in.ORGYS = p.ORGYS;
  in.FS = p.FS;
  in.EDS = p.EDS;
  powder(in);
}

// The job routines of this build, the trusted-pixel mask and the joins.
WorkerRoutines worker_routines() {
  WorkerRoutines r;
  r.trusted_pixels = [](const InputParameters& p, std::span<int8_t> mask) {
    return goodpix(trusted_pixel_input(p), mask);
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
