// A stand-in worker program, built once per worker step (FAKE_STEP 0..3:
// zirpsieve, zirppeaks, zirplattice, zirpmeasure): the shared worker
// program start (job number, parameter file, version check, plug-in
// library) around the stand-in job routine of fake_jobs.hpp.
#include "fake_jobs.hpp"
#include "worker/worker_start.hpp"

int main() {
  using namespace zirp;
#if FAKE_STEP == 0
  return run_worker(kFilterWorker, read_filter_parameters, fake_jobs::filter);
#elif FAKE_STEP == 1
  return run_worker(kColspotWorker, read_colspot_parameters, fake_jobs::colspot);
#elif FAKE_STEP == 2
  return run_worker(kZoduvaWorker, read_zoduva_parameters, fake_jobs::zoduva);
#else
  return run_worker(kIntegrateWorker, read_integrate_parameters, fake_jobs::integrate);
#endif
}
