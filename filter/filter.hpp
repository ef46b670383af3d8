// One FILTER job: keeps the images worth processing.
//
// The job takes its contiguous share of the NIMG entries of the image list
// file (by NJOBS and its job number), runs its parallel loop with NTHREADS
// threads, and writes FILTER_nn.tmp for its job number
// (filter_job_file.hpp): the accepted images' list entries in list order
// and the job's times. Job 1 prints its task block on standard output
// before and after the loop. The driver calls it as job 1 when NJOBS is 1;
// the worker programs zirpsieve and zirpsieve_par call it otherwise.
//
// Ends the process (no FILTER_nn.tmp left) on NIMG below 1 or an empty job
// block ("NO DATA IMAGES REQUESTED FOR PROCESSING"), a blank or missing list
// line in the block ("MISSING OR ILLEGAL IMAGE NAME"), an image name that
// cannot be made ("ILLEGAL FRAME-NAME CONSTRUCT"), too few free file handles
// or a FILTER_nn.tmp that cannot be written ("NO FREE FILE HANDLE FOUND").
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "worker/image_source.hpp"

namespace zirp {

struct FilterInput {
  int32_t NX = 0;
  int32_t NY = 0;
  int32_t NBX = 0;
  int32_t NBY = 0;
  int32_t NSEG = 0;
  std::span<const std::array<int32_t, 4>> SEGMENT;  // first x, last x, first y, last y
  int32_t MINIMUM_VALID_PIXEL_VALUE = 0;
  std::span<const int8_t> I1BKG;  // trusted-pixel mask, NX * NY
  int32_t minimum_good_pixels = 0;
  int32_t SECONDS = 0;
  ImageSource images;
  int32_t NTHREADS = 1;
  int32_t NJOBS = 1;
};

void filter(const FilterInput& in, int32_t job);

}  // namespace zirp
