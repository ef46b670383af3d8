// The file name a format reader opens: the name as the caller passes it,
// without trailing blanks, which are never part of it.
#pragma once

#include <string>
#include <string_view>

#include "lib/text_fields.hpp"

namespace zirp {

inline std::string image_path(std::string_view name) { return std::string(trim_right(name)); }

}  // namespace zirp
