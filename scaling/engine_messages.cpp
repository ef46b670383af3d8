// Error lines and dual output of the scaling engine (see engine_messages.hpp).
#include "scaling/engine_messages.hpp"

#include "lib/fatal.hpp"
#include "lib/text_file.hpp"

namespace zirp {

// Builds the engine's error lines and passes fatal ones to stop_with_lines, together with the
// listing when the caller has one; both() serves ordinary lines that must appear in two places.
std::string error_line(std::string_view text) {
  std::string s(" !!! ERROR !!! ");
  s.append(text);
  return s;
}

void engine_error(std::string_view text) {
  const std::string l = error_line(text);
  stop_with_lines({l});
}

void engine_error(TextWriter& listing, std::string_view text) {
  const std::string l = error_line(text);
  stop_with_lines({l}, &listing);
}

// No error prefix is added here, so a caller wanting it includes it in its lines.
void engine_stop(std::initializer_list<std::string_view> lines) { stop_with_lines(lines); }

void engine_stop(TextWriter& listing, std::initializer_list<std::string_view> lines) {
  stop_with_lines(lines, &listing);
}

void both(TextWriter& listing, std::string_view line) {
  listing.line(line);
  out_line(line);
}

}  // namespace zirp
