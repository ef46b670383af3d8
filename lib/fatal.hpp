// Ending the process on a fatal error, and warnings.
//
// A fatal error writes its lines on standard output (and to a listing when
// given), flushes every open file of the process, runs the registered
// clean-up actions (closing the detector-data plug-in) and ends the process
// with a non-zero exit status. It may be raised from any thread, also inside
// a parallel loop: the first caller wins, every other caller waits until the
// process has ended, so no exit races another.
#pragma once

#include <initializer_list>
#include <string_view>

namespace zirp {

class TextWriter;

// Exit status of every fatal end of a run.
inline constexpr int kFatalStatus = 1;

// Writes the free-format line " !!! ERROR !!! " + message (so the line
// begins with two blanks) and ends the process.
[[noreturn]] void fatal_error(std::string_view message);
// The same, also written to `listing` first.
[[noreturn]] void fatal_error(TextWriter& listing, std::string_view message);

// Writes each line as given (already laid out by the caller) on standard
// output, and to `listing` when not null, then ends the process with
// `status` (never 0).
[[noreturn]] void stop_with_lines(std::initializer_list<std::string_view> lines,
                                  TextWriter* listing = nullptr, int status = kFatalStatus);

// A broken internal invariant: writes `line` (for example
// " STACK OVERFLOW IN \"qsortr\"") and ends the process.
[[noreturn]] void internal_error(std::string_view line);

// Writes the free-format line " !!! WARNING !!! " + message; the run goes on.
void warning(std::string_view message);

// Registers an action run once by a fatal end before the process ends
// (at most a handful; the same function is registered once).
void add_fatal_cleanup(void (*action)());

}  // namespace zirp
