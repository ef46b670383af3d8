// The ZODUVA job's input, field by field: the field list that the driver's
// hand-over and the writer and reader of zirplattice.tmp walk
// (worker/field_list.hpp, worker/parameter_file.hpp), and the worker
// program that reads the file.
//
// zirplattice.tmp: the version text; the detector's records
// (worker/run_detector.hpp); the parameter record; one record per excluded
// resolution range (its two limits); the plug-in library name.
#pragma once

#include "indexing/zoduva.hpp"
#include "worker/parameter_file.hpp"

namespace zirp {

// The job reads no images: the plug-in is never opened, so never closed.
inline constexpr WorkerProgram kZoduvaWorker{"zirplattice", "zirplattice.tmp", false};

// The field list of ZoduvaInput, in the order of zirplattice.tmp.
template <class Fields>
void fields(Fields& f, ZoduvaInput& in) {
  fields(f, in.detector);  // the run's detector; the driver then corrects its origin
  f.value(ZIRP_KEYWORD(in, X_RAY_WAVELENGTH));
  f.value(ZIRP_KEYWORD(in, INCIDENT_BEAM_DIRECTION));
  f.value(derived(in.rotation, "ROTATION_VECTOR", ranges::ROTATION_VECTOR));
  f.value(ZIRP_KEYWORD(in, SPACE_GROUP_NUMBER));
  f.value(ZIRP_KEYWORD(in, UNIT_CELL_CONSTANTS));
  f.text(ZIRP_KEYWORD(in, REFINE_ZODUVA), kRefineWidth);
  f.value(ZIRP_KEYWORD(in, RGRID));
  f.value(ZIRP_KEYWORD(in, SEPMIN));
  f.value(ZIRP_KEYWORD(in, CLUSTER_RADIUS));
  f.value(ZIRP_KEYWORD(in, MAXIMUM_NUMBER_OF_DIFFERENCE_VECTOR_CLUSTERS));
  f.value(ZIRP_KEYWORD(in, NUMBER_OF_TESTED_BASIS_ORIENTATIONS));
  f.value(ZIRP_KEYWORD(in, INTEGER_ERROR));
  f.value(ZIRP_KEYWORD(in, INDEX_ERROR));
  f.value(ZIRP_KEYWORD(in, INDEX_MAGNITUDE));
  f.value(ZIRP_KEYWORD(in, INDEX_QUALITY));
  f.value(ZIRP_KEYWORD(in, MERGE_TREE));
  f.value(ZIRP_KEYWORD(in, MAXIMUM_ERROR_OF_SPOT_POSITION));
  f.value(ZIRP_KEYWORD(in, MINIMUM_FRACTION_OF_INDEXED_SPOTS));
  f.value(ZIRP_KEYWORD(in, MAX_CELL_AXIS_ERROR));
  f.value(ZIRP_KEYWORD(in, MAX_CELL_ANGLE_ERROR));
  f.value(ZIRP_KEYWORD(in, TRUSTED_REGION));
  f.value(ZIRP_KEYWORD(in, INCLUDE_RESOLUTION_RANGE));
  f.count(ZIRP_KEYWORD(in, EXCLUDE_RESOLUTION_RANGE));
  f.value(ZIRP_KEYWORD(in, NIMG));
  f.value(ZIRP_KEYWORD(in, NAMLEN));
  f.value(derived(in.NTHREADS, "NTHREADS", ranges::NTHREADS));
  f.value(derived(in.NJOBS, "NJOBS", ranges::NJOBS));
  f.end_record();
  f.counted_rows(ZIRP_KEYWORD(in, EXCLUDE_RESOLUTION_RANGE));
}

}  // namespace zirp
