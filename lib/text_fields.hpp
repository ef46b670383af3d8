// Blank-padded text fields as the system's files, listings and parameters
// hold them: blanks trimmed, blank fields, the first word of a field. Only
// the blank character counts as blank.
#pragma once

#include <string_view>

namespace zirp {

// The text without its trailing blanks.
constexpr std::string_view trim_right(std::string_view s) {
  const size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string_view{} : s.substr(0, e + 1);
}

// The text without its leading blanks.
constexpr std::string_view trim_left(std::string_view s) {
  const size_t b = s.find_first_not_of(' ');
  return b == std::string_view::npos ? std::string_view{} : s.substr(b);
}

// The text without leading and trailing blanks.
constexpr std::string_view trim(std::string_view s) { return trim_left(trim_right(s)); }

// True when the text is empty or all blanks.
constexpr bool is_blank(std::string_view s) {
  return s.find_first_not_of(' ') == std::string_view::npos;
}

// The first blank-delimited word of `text` (empty when all blank), and in
// `rest` what follows that word.
constexpr std::string_view first_word(std::string_view text, std::string_view* rest = nullptr) {
  const std::string_view from = trim_left(text);
  const size_t blank = from.find(' ');
  const size_t e = blank == std::string_view::npos ? from.size() : blank;
  if (rest != nullptr) *rest = from.substr(e);
  return from.substr(0, e);
}

}  // namespace zirp
