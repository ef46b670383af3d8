// The image filter worker program (zirpsieve, zirpsieve_par): one FILTER
// job, its number read from standard input and its values from
// zirpsieve.tmp (worker_start.hpp).
#include "filter/filter_parameters.hpp"
#include "worker/worker_start.hpp"

int main() { return zirp::run_worker(zirp::kFilterWorker, zirp::filter); }
