// The INTEGRATE job's input, field by field: the field list that the
// driver's hand-over and the writer and reader of zirpmeasure.tmp walk
// (worker/field_list.hpp, worker/parameter_file.hpp), and the worker
// program that reads the file.
//
// zirpmeasure.tmp: the version text; the parameter record; one record per
// segment (its REFINE_SEGMENT words, 80 characters); one record per
// excluded resolution range (its two limits); the plug-in library name.
#pragma once

#include "integration/integrate.hpp"
#include "worker/parameter_file.hpp"

namespace zirp {

inline constexpr WorkerProgram kIntegrateWorker{"zirpmeasure", "zirpmeasure.tmp"};

// The field list of IntegrateInput, in the order of zirpmeasure.tmp.
template <class Fields>
void fields(Fields& f, IntegrateInput& in) {
  f.value(ZIRP_KEYWORD(in, SECONDS));
  f.value(ZIRP_KEYWORD(in, MINIMUM_VALID_PIXEL_VALUE));
  f.value(ZIRP_KEYWORD(in, OVERLOAD));
  f.value(ZIRP_KEYWORD(in, BACKGROUND_PIXEL));
  f.value(ZIRP_KEYWORD(in, SIGNAL_PIXEL));
  f.value(ZIRP_KEYWORD(in, MAXIMUM_ERROR_OF_SPOT_POSITION));
  f.value(ZIRP_KEYWORD(in, MINIMUM_ZETA));
  f.value(ZIRP_KEYWORD(in, INCLUDE_RESOLUTION_RANGE));
  f.count(ZIRP_KEYWORD(in, EXCLUDE_RESOLUTION_RANGE));
  f.text(ZIRP_KEYWORD(in, IMGFORMAT), kImageFormatWidth, Blanks::Kept);
  f.value(ZIRP_KEYWORD(in, NIMG));
  f.value(ZIRP_KEYWORD(in, NSEG));
  f.value(ZIRP_KEYWORD(in, NBX));
  f.value(ZIRP_KEYWORD(in, NBY));
  f.value(ZIRP_KEYWORD(in, CUT));
  f.value(ZIRP_KEYWORD(in, MINPK));
  f.value(ZIRP_KEYWORD(in, PROFILE_FITTING));
  f.value(ZIRP_KEYWORD(in, NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA_BETA));
  f.value(ZIRP_KEYWORD(in, BEAM_DIVERGENCE));
  f.value(ZIRP_KEYWORD(in, BEAM_DIVERGENCE_E_S_D));
  f.value(ZIRP_KEYWORD(in, REFLECTING_RANGE_E_S_D));
  f.value(ZIRP_KEYWORD(in, AIR));
  f.value(ZIRP_KEYWORD(in, SILICON));
  f.value(ZIRP_KEYWORD(in, SENSOR_THICKNESS));
  f.value(ZIRP_KEYWORD(in, FRACTION_OF_POLARIZATION));
  f.value(ZIRP_KEYWORD(in, POLARIZATION_PLANE_NORMAL));
  f.value(ZIRP_KEYWORD(in, NAMLEN));
  f.value(derived(in.NTHREADS, "NTHREADS", ranges::NTHREADS));
  f.value(derived(in.NJOBS, "NJOBS", ranges::NJOBS));
  f.text(ZIRP_KEYWORD(in, REFINE_ZODUVA), kRefineWidth);
  f.end_record();
  f.text_rows(in.NSEG, ZIRP_KEYWORD(in, REFINE_SEGMENT), kRefineWidth);
  f.counted_rows(ZIRP_KEYWORD(in, EXCLUDE_RESOLUTION_RANGE));
}

}  // namespace zirp
