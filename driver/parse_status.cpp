// Outcome and markers of the ZIRP.INP reading (see parse_status.hpp).
#include "driver/parse_status.hpp"

#include "driver/keyword_table.hpp"
#include "lib/edit_format.hpp"

namespace zirp {

// Each text becomes one entry in lines, in the given order; an empty list would leave lines empty,
// so ok() would report success.
ParseStatus parse_error(std::initializer_list<std::string_view> texts) {
  ParseStatus s;
  for (std::string_view t : texts) s.lines.push_back(fmt::list(t));
  return s;
}

ParseStatus error_line(std::string_view message) {
  return parse_error({" !!! ERROR !!! " + std::string(message)});
}

// An unknown name, or a position beyond the end of uses, counts as 0.
int32_t KeywordMarks::uses_of(std::string_view name) const {
  const int i = keyword_index(name);
  if (i < 0 || static_cast<size_t>(i) >= uses.size()) return 0;
  return uses[static_cast<size_t>(i)];
}

}  // namespace zirp
