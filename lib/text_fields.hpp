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

// The first blank-delimited word of `text` (empty when all blank), and in
// `rest` what follows that word.
constexpr std::string_view first_word(std::string_view text, std::string_view* rest = nullptr) {
  const size_t b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) {
    if (rest != nullptr) *rest = {};
    return {};
  }
  size_t e = text.find(' ', b);
  if (e == std::string_view::npos) e = text.size();
  if (rest != nullptr) *rest = text.substr(e);
  return text.substr(b, e - b);
}

}  // namespace zirp
