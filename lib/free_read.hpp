// Free-format (list-directed) reading of numbers and words, from one text
// (a record) or across the lines of a text file.
//
// Values are separated by blanks, by one comma (with blanks around it) or by
// the end of a line. Two commas in a row give a null value, which leaves the
// variable unchanged. "r*c" stands for r copies of c, "r*" for r null
// values. A slash ends the read: the remaining variables keep their values.
// An integer is an optional sign and digits; a real may have a decimal point
// and an exponent (E, D or Q, or just a signed number after the mantissa).
// "nan", "inf", any other text, an integer that does not fit and a real
// whose value is not finite are read errors. Too few values before the end
// of the text (or of the file) is the end status.
//
// Reading from a file starts with its next line and goes on to later lines
// as long as values are needed; the rest of the last line read is skipped,
// so each read starts on a new line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/text_file.hpp"

namespace zirp {

enum class ReadStatus { Ok, End, Error };

class ListReader {
 public:
  explicit ListReader(std::string_view record) : rec_(record) {}
  explicit ListReader(TextReader& file) : file_(&file), need_line_(true) {}

  ReadStatus get(int32_t& v);
  ReadStatus get(int64_t& v);
  ReadStatus get(float& v);
  ReadStatus get(double& v);
  ReadStatus get(std::string& word);  // an unquoted word or a quoted text

  // Reads every variable in turn; stops at the first status that is not Ok.
  template <class... Ts>
  ReadStatus get_all(Ts&... vs) {
    ReadStatus st = ReadStatus::Ok;
    ((st == ReadStatus::Ok ? (st = get(vs), 0) : 0), ...);
    return st;
  }

  // True once a slash has ended the read.
  bool ended_by_slash() const { return slash_; }

 private:
  enum class Tok { Value, Null, Slash, End, Error };
  Tok next(std::string_view& tok);
  Tok scan(std::string_view& tok);
  template <class T>
  ReadStatus get_one(T& v);

  std::string_view rec_;
  size_t pos_ = 0;
  TextReader* file_ = nullptr;
  bool need_line_ = false;
  std::string line_;
  bool need_sep_ = false;
  bool slash_ = false;
  int repeat_left_ = 0;
  bool repeat_null_ = false;
  std::string repeat_value_;
  std::string quoted_;
};

// Reads the variables from `record`.
template <class... Ts>
ReadStatus read_list(std::string_view record, Ts&... vs) {
  ListReader r(record);
  return r.get_all(vs...);
}

// Reads the variables from the next line(s) of `file`.
template <class... Ts>
ReadStatus read_list(TextReader& file, Ts&... vs) {
  ListReader r(file);
  return r.get_all(vs...);
}

// Conversions of one value text, as the reader applies them.
bool parse_int(std::string_view t, int64_t& v);
bool parse_int(std::string_view t, int32_t& v);  // false when out of range
bool parse_real(std::string_view t, double& v);
bool parse_real(std::string_view t, float& v);

}  // namespace zirp
