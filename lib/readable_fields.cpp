// Numbers kept apart in free-format lines (see readable_fields.hpp).
#include "lib/readable_fields.hpp"

#include <span>

namespace zirp {

void NumberField::put(std::string& line, const fmt::Arg& v, bool first) const {
  const size_t at = line.size();
  field_.write(line, std::span(&v, 1));
  const bool fits = at < line.size() && (line[at] == ' ' || (first && line[at] != '*'));
  if (fits) return;
  line.resize(at);
  if (!first) line.push_back(' ');
  shortest_.write(line, std::span(&v, 1));
}

}  // namespace zirp
