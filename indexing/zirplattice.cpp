// The indexing worker program (zirplattice, zirplattice_par): one ZODUVA
// job, its number read from standard input, its parameters from
// zirplattice.tmp.
#include "indexing/zoduva.hpp"
#include "worker/worker_start.hpp"

int main() { return zirp::run_worker(zirp::kZoduvaWorker, zirp::read_zoduva_parameters, zirp::zoduva); }
