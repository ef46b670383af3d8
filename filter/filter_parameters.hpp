// The FILTER job's input, field by field: the field list that the driver's
// hand-over and the writer and reader of zirpsieve.tmp walk
// (worker/field_list.hpp, worker/parameter_file.hpp), and the worker
// program that reads the file.
//
// zirpsieve.tmp: the version text; the parameter record; the trusted-pixel
// mask I1BKG (NX * NY bytes, x fastest, -1 trusted, -3 untrusted); the
// SEGMENT ranges (4 ints per segment); the plug-in library name.
#pragma once

#include <cstdint>

#include "filter/filter.hpp"
#include "worker/parameter_file.hpp"

namespace zirp {

inline constexpr WorkerProgram kFilterWorker{"zirpsieve", "zirpsieve.tmp"};

// The pixels of the mask; -1 (refused) for a negative detector size.
inline int64_t mask_pixels(const FilterInput& in) {
  return in.NX < 0 || in.NY < 0 ? -1 : int64_t{in.NX} * in.NY;
}

// The field list of FilterInput, in the order of zirpsieve.tmp.
template <class Fields>
void fields(Fields& f, FilterInput& in) {
  f.value(ZIRP_KEYWORD(in, NX));
  f.value(ZIRP_KEYWORD(in, NY));
  f.value(ZIRP_KEYWORD(in, NBX));
  f.value(ZIRP_KEYWORD(in, NBY));
  f.value(ZIRP_KEYWORD(in, NSEG));
  f.value(ZIRP_KEYWORD(in, MINIMUM_VALID_PIXEL_VALUE));
  f.value(derived(in.minimum_good_pixels));
  f.value(ZIRP_KEYWORD(in, SECONDS));
  fields(f, in.images);  // the run's images
  f.value(derived(in.NTHREADS, "NTHREADS", ranges::NTHREADS));
  f.value(derived(in.NJOBS, "NJOBS", ranges::NJOBS));
  f.end_record();
  f.array_record(mask_pixels(in), derived(in.I1BKG));
  f.array_record(in.NSEG, ZIRP_KEYWORD(in, SEGMENT));
}

}  // namespace zirp
