// Texts of the image input and output without their trailing blanks, which
// are never part of them: the file name a format reader opens (the name as
// the caller passes it, without trailing blanks) and the text lines the CBF
// writer puts.
#pragma once

#include <string>
#include <string_view>

namespace zirp {

inline std::string_view without_trailing_blanks(std::string_view s) {
  const size_t end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1);
}

inline std::string image_path(std::string_view name) {
  return std::string(without_trailing_blanks(name));
}

}  // namespace zirp
