// The spot-finding worker program (zirppeaks, zirppeaks_par): one COLSPOT
// job, its number read from standard input and its values from
// zirppeaks.tmp (worker_start.hpp).
#include "spots/colspot_parameters.hpp"
#include "worker/worker_start.hpp"

int main() { return zirp::run_worker(zirp::kColspotWorker, zirp::colspot); }
