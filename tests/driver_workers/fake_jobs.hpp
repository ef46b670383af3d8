// Stand-ins for the job routines of the four worker steps, for the tests
// of the driver's worker steps. Each takes its contiguous share of the
// step's images and writes, with the fixture writer (job_file_writer.hpp),
// per-job files in the layouts the joins read (FILTER_nn.tmp; SPOT_nn.tmp;
// bin1_nn.tmp and LP_nn.tmp of indexing; bin1_nn.tmp, bin2_nn.tmp and
// LP_nn.tmp of integration), whose contents depend on the images and the
// input only, ending each file that carries times with the canned times
// (0.5 j, 1.5 j) of job j. Each also writes
// INPUT_nn.tmp: its whole input, NJOBS and NTHREADS set to 0, in the
// layout of the step's worker parameter file, so a test can compare what
// every job received.
#pragma once

#include <cstdint>

#include "filter/filter.hpp"
#include "indexing/zoduva.hpp"
#include "integration/integrate.hpp"
#include "spots/colspot.hpp"

namespace zirp::test {

void fake_filter(const FilterInput& in, int32_t job);
void fake_colspot(const ColspotInput& in, int32_t job);
void fake_zoduva(const ZoduvaInput& in, int32_t job);
void fake_integrate(const IntegrateInput& in, int32_t job);

}  // namespace zirp::test
