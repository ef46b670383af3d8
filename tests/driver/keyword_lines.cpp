// Keyword lines read by the driver's reader (see keyword_lines.hpp).
#include "keyword_lines.hpp"

#include "driver/keyword_reader.hpp"

namespace zirp::test {

bool read_keyword_lines(std::span<const char* const> lines, InputParameters& par,
                        std::string& error) {
  KeywordReader reader(par, 8);
  for (const char* line : lines) {
    const ParseStatus st = reader.read_line(line);
    for (const std::string& l : st.lines) error += l + "\n";
    if (!st.ok()) return false;
  }
  return true;
}

}  // namespace zirp::test
