// The COLSPOT job's input, field by field: the field list that the
// driver's hand-over and the writer and reader of zirppeaks.tmp walk
// (worker/field_list.hpp, worker/parameter_file.hpp), and the worker
// program that reads the file.
//
// zirppeaks.tmp: the version text; the parameter record; the SEGMENT ranges
// (4 ints per segment); QEDSL (9 reals per segment); the plug-in library
// name.
#pragma once

#include "spots/colspot.hpp"
#include "worker/parameter_file.hpp"

namespace zirp {

inline constexpr WorkerProgram kColspotWorker{"zirppeaks", "zirppeaks.tmp"};

// The field list of ColspotInput, in the order of zirppeaks.tmp.
template <class Fields>
void fields(Fields& f, ColspotInput& in) {
  f.value(ZIRP_KEYWORD(in, INCIDENT_BEAM_DIRECTION));
  f.value(ZIRP_KEYWORD(in, MINIMUM_VALID_PIXEL_VALUE));
  f.value(ZIRP_KEYWORD(in, MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT));
  f.value(ZIRP_KEYWORD(in, MINIMUM_NUMBER_OF_SPOTS));
  f.value(ZIRP_KEYWORD(in, MAXIMUM_NUMBER_OF_SPOTS));
  f.value(ZIRP_KEYWORD(in, STRONG_PIXEL));
  f.value(ZIRP_KEYWORD(in, NBX));
  f.value(ZIRP_KEYWORD(in, NBY));
  f.value(ZIRP_KEYWORD(in, NX));
  f.value(ZIRP_KEYWORD(in, NY));
  fields(f, in.images);  // the run's images
  f.value(ZIRP_KEYWORD(in, NSEG));
  f.value(derived(in.NTHREADS, "NTHREADS", ranges::NTHREADS));
  f.value(derived(in.NJOBS, "NJOBS", ranges::NJOBS));
  f.end_record();
  f.array_record(in.NSEG, ZIRP_KEYWORD(in, SEGMENT));
  f.array_record(in.NSEG, derived(in.QEDSL, "QEDSL", ranges::PIXEL_MATRIX));
}

}  // namespace zirp
