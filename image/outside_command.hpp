// Running an outside program (a decompressor, the HDF5 converter) with an
// argument vector, never through a shell, so that file names reach it
// unaltered whatever characters they hold. Safe to call from several
// threads at once.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zirp {

// Starts argv[0], searched on PATH, with the arguments argv; its standard
// input is read from `input`, which must be a regular file, and its
// standard output written to `output` (created or truncated) unless these
// are empty, in which case the caller's are inherited. Both are opened by
// the caller without blocking, so a FIFO never hangs the call. Waits for
// the program to end and returns its exit status (0..255), 256 + the
// signal number when a signal ended it, or -1 when it could not be started
// (the redirections included: an input that cannot be opened or is not a
// regular file, an output that cannot be opened at once).
inline constexpr int kCommandNotStarted = -1;
inline constexpr int kCommandSignalBase = 256;
int outside_command_status(std::span<const std::string> argv, const std::string& input,
                           const std::string& output);

// True when the program could be started and ended with exit status 0.
inline bool run_outside_command(std::span<const std::string> argv, const std::string& input,
                                const std::string& output) {
  return outside_command_status(argv, input, output) == 0;
}

// A file name as a program's argument: a name that begins with "-" gets
// "./" in front, so that no program takes it for an option.
std::string file_argument(std::string_view name);

}  // namespace zirp
