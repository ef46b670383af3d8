// The start of every worker program (zirpsieve, zirppeaks, zirplattice,
// zirpmeasure, each also as NAME_par): the job number J from standard
// input; the step's parameter file, read whole by the reader of
// worker/parameter_file.hpp with the step's field list and checked against
// this build's version text; the detector-data plug-in library named at
// its end; then the step's job routine with the values read and J last,
// exactly as the driver calls it for job 1; at the end the plug-in is
// closed when a library was named.
//
// Failures end the process with a non-zero exit status:
//   no job number:   " !!! ERROR !!! NO JOB NUMBER ON STANDARD INPUT"
//   missing, unreadable or cut parameter file (or no free file handle):
//                    " !!! ERROR !!! CANNOT OPEN OR READ "<parameter file>""
//   a value outside its range (worker/parameter_ranges.hpp): the same
//                    line, then 15 blanks and the line that names the value,
//                    for example "NBX= -2147483648 IS OUTSIDE THE RANGE [2, 100]"
//   another version: an empty line, " !!! ERROR !!! INCOMPATIBLE VERSIONS OF
//                    "<program>" and "ZIRP"", " expected:" and this build's
//                    version text, " found:   " and the text of the file,
//                    "               Likely reason: INCORRECT INSTALLATION".
// A fatal error inside the job closes an opened plug-in on its way out
// (the clean-up registered with the library name).
//
// A worker program's main is one call, with its step's parameter header
// (here filter/filter_parameters.hpp) included:
//   int main() { return zirp::run_worker(zirp::kFilterWorker, zirp::filter); }
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "lib/runtime.hpp"
#include "lib/startup.hpp"
#include "worker/parameter_file.hpp"

namespace zirp {

// The job number: the first value of the first non-blank line of `in`,
// read in free format; it must be an integer of 1..99. Ends the process
// when there is none.
int32_t read_job_number(std::FILE* in);

// Ends the process on a parameter file that did not read (status not Ok);
// `found` is the version text read from it, `outside` the line of a value
// outside its range.
[[noreturn]] void stop_on_parameter_file(const WorkerProgram& w, ParameterFileStatus status,
                                         std::string_view found, std::string_view outside);

// Makes `library` (when not empty) the plug-in library of the process.
void use_plugin_library(std::string_view library);

// Closes the plug-in at the end of a worker program that reads images and
// was given a library name.
void close_plugin(const WorkerProgram& w);

// The whole worker program: returns the exit status of a job that ended.
template <class Input>
int run_worker(const WorkerProgram& w, void (*job)(const Input&, int32_t)) {
  program_start();
  const int32_t J = read_job_number(stdin);
  {
    WorkerParameters<Input> p;
    const ParameterFileStatus st = read_parameters(std::string(w.parameter_file), vers(), p);
    if (st != ParameterFileStatus::Ok) stop_on_parameter_file(w, st, p.version, p.outside);
    use_plugin_library(p.library);
    job(p.input(), J);
  }
  close_plugin(w);
  return 0;
}

}  // namespace zirp
