// Blank-padded text fields as the system's files, listings and parameters
// hold them.
#pragma once

#include <string_view>

namespace zirp {

// The text without its trailing blanks.
constexpr std::string_view trim_right(std::string_view s) {
  const size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string_view{} : s.substr(0, e + 1);
}

}  // namespace zirp
