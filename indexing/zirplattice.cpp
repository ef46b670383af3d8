// The indexing worker program (zirplattice, zirplattice_par): one ZODUVA
// job, its number read from standard input, its parameters from
// zirplattice.tmp.
#include "indexing/zoduva_parameters.hpp"
#include "worker/worker_start.hpp"

int main() { return zirp::run_worker(zirp::kZoduvaWorker, zirp::zoduva); }
