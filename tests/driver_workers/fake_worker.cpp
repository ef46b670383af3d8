// A stand-in worker program, built once per worker step (FAKE_STEP 0..3:
// zirpsieve, zirppeaks, zirplattice, zirpmeasure): reads its job number as
// one line from standard input and the step's parameter file with the
// shared reader, then runs the stand-in job routine of fake_jobs.hpp.
#include <cstdio>
#include <iostream>
#include <string>

#include "driver/worker_parameters.hpp"
#include "fake_jobs.hpp"
#include "lib/free_read.hpp"
#include "lib/runtime.hpp"

namespace {

template <class Parameters, class Reader, class Job>
int run(std::string_view file, Reader read, Job job, int32_t number) {
  Parameters p;
  const zirp::ParameterFileStatus st = read(std::string(file), zirp::vers(), p);
  if (st != zirp::ParameterFileStatus::Ok) {
    std::printf(" fake worker: cannot read %s (%d)\n", std::string(file).c_str(),
                static_cast<int>(st));
    return 1;
  }
  job(p.input(), number);
  return 0;
}

}  // namespace

int main() {
  using namespace zirp;
  std::string line;
  int32_t job = 0;
  if (!std::getline(std::cin, line) || read_list(line, job) != ReadStatus::Ok || job < 1) {
    std::printf(" fake worker: no job number\n");
    return 1;
  }
#if FAKE_STEP == 0
  return run<FilterParameters>(kFilterParameterFile, read_filter_parameters, fake_jobs::filter, job);
#elif FAKE_STEP == 1
  return run<ColspotParameters>(kColspotParameterFile, read_colspot_parameters, fake_jobs::colspot,
                                job);
#elif FAKE_STEP == 2
  return run<ZoduvaParameters>(kZoduvaParameterFile, read_zoduva_parameters, fake_jobs::zoduva, job);
#else
  return run<IntegrateParameters>(kIntegrateParameterFile, read_integrate_parameters,
                                  fake_jobs::integrate, job);
#endif
}
