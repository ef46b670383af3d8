// The file name a format reader opens: the name as the caller passes it,
// without trailing blanks (they are never part of an image name).
#pragma once

#include <string>
#include <string_view>

namespace zirp {

inline std::string image_path(std::string_view name) {
  const size_t end = name.find_last_not_of(' ');
  return std::string(name.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

}  // namespace zirp
