// Messages of the scaling engine. Its error lines are laid out as the
// engine's listing shows them: one blank, "!!! ERROR !!! " and the text.
// A fatal line goes to the listing first when one is given, then to
// standard output, and ends the process with a non-zero status (from any
// thread). Lines for both places are written to the listing first.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace zirp {

class TextWriter;

// " !!! ERROR !!! " + text.
std::string error_line(std::string_view text);

// Ends the process after " !!! ERROR !!! " + text on standard output only.
[[noreturn]] void engine_error(std::string_view text);
// The same, written to the listing first.
[[noreturn]] void engine_error(TextWriter& listing, std::string_view text);
// Ends the process after the lines, as given, on standard output only.
[[noreturn]] void engine_stop(std::initializer_list<std::string_view> lines);
// The same, written to the listing first.
[[noreturn]] void engine_stop(TextWriter& listing, std::initializer_list<std::string_view> lines);

// One line to the listing, then to standard output.
void both(TextWriter& listing, std::string_view line);

}  // namespace zirp
