// Line buffer of the keyword reader (see keyword_line.hpp).
#include "lib/keyword_line.hpp"

namespace zirp {

// Turns one line into a fixed buffer of blank-padded columns, finds where its text ends, and
// answers searches in 1-based columns. The constructor settles the end column, and later lookups
// stay within it. A column from find_keyword can go straight to columns to get the value text.
KeywordLine::KeywordLine(std::string_view line) {
  buf_.assign(kColumns, ' ');
  const std::string_view seen = line.substr(0, kColumns - 1);
  buf_.replace(1, seen.size(), seen);
  for (char& c : buf_) {
    if (c == '\t') c = ' ';
  }
  // With a "!" in the part read, whatever lies beyond is comment, so no text can be lost.
  if (seen.find('!') == std::string_view::npos) {
    const std::string_view beyond = line.substr(seen.size());
    const size_t bang = beyond.find('!');
    too_long_ = beyond.substr(0, bang).find_first_not_of(" \t") != std::string_view::npos;
  }
  size_t cut = buf_.find('!');
  if (cut == std::string::npos) cut = buf_.size();
  for (size_t i = 0; i < cut; ++i) {
    if (buf_[i] != ' ') h_ = static_cast<int>(i) + 1;
    if (buf_[i] == '=') ++equals_;
  }
}

int KeywordLine::find(std::string_view text, int from) const {
  if (from < 1 || from > h_) return 0;
  std::string_view hay(buf_.data(), static_cast<size_t>(h_));
  size_t at = hay.find(text, static_cast<size_t>(from - 1));
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

int KeywordLine::find_keyword(std::string_view name_with_equals, int from) const {
  std::string search;
  search.reserve(name_with_equals.size() + 1);
  // The blank keeps "X=" from matching inside "NX=". Column 1 supplies it for a keyword that
  // starts the line: "NX=" there gives 1 + 4 = 5.
  search.push_back(' ');
  search.append(name_with_equals);
  int at = find(search, from);
  return at == 0 ? 0 : at + static_cast<int>(search.size());
}

std::string_view KeywordLine::columns(int from) const {
  // With nothing after the "=", find_keyword gives h_ + 1, which ends here as empty.
  if (from < 1 || from > h_) return {};
  return std::string_view(buf_).substr(static_cast<size_t>(from - 1),
                                       static_cast<size_t>(h_ - from + 1));
}

std::string too_long_line_error(std::string_view file, long number) {
  return "LINE " + std::to_string(number) + " OF " + std::string(file) + " HAS TEXT BEYOND COLUMN " +
         std::to_string(KeywordLine::kColumns - 1) + " (ONLY A COMMENT MAY GO ON THERE)";
}

}  // namespace zirp
