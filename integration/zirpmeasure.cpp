// The integration worker program (zirpmeasure, zirpmeasure_par): one
// INTEGRATE job, its number read from standard input and its values from
// zirpmeasure.tmp (worker_start.hpp).
#include "integration/integrate_parameters.hpp"
#include "worker/worker_start.hpp"

int main() { return zirp::run_worker(zirp::kIntegrateWorker, zirp::integrate); }
