// Running an outside program (a decompressor, the HDF5 converter) with an
// argument vector, never through a shell, so that file names reach it
// unaltered whatever characters they hold. Safe to call from several
// threads at once.
#pragma once

#include <span>
#include <string>

namespace zirp {

// Starts argv[0], searched on PATH, with the arguments argv; its standard
// input is read from `input` and its standard output written to `output`
// (created or truncated) unless these are empty, in which case the
// caller's are inherited. Waits for the program to end. True when it could
// be started (the redirections included) and ended with exit status 0.
bool run_outside_command(std::span<const std::string> argv, const std::string& input,
                         const std::string& output);

}  // namespace zirp
