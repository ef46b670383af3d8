// A stand-in worker program, built once per worker step (FAKE_STEP 0..3:
// zirpsieve, zirppeaks, zirplattice, zirpmeasure): the shared worker
// program start (job number, parameter file, version check, plug-in
// library) around the stand-in job routine of fake_jobs.hpp.
#include "fake_jobs.hpp"
#include "filter/filter_parameters.hpp"
#include "indexing/zoduva_parameters.hpp"
#include "integration/integrate_parameters.hpp"
#include "spots/colspot_parameters.hpp"
#include "worker/worker_start.hpp"

int main() {
  using namespace zirp;
#if FAKE_STEP == 0
  return run_worker(kFilterWorker, test::fake_filter);
#elif FAKE_STEP == 1
  return run_worker(kColspotWorker, test::fake_colspot);
#elif FAKE_STEP == 2
  return run_worker(kZoduvaWorker, test::fake_zoduva);
#else
  return run_worker(kIntegrateWorker, test::fake_integrate);
#endif
}
