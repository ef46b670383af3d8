// List-directed input (see free_read.hpp).
#include "lib/free_read.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace zirp {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// A '\r' left at the end of a record counts as a blank, so it does not stick to the last value.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Checks the real grammar and copies the text in C form into buf, which
// holds `cap` bytes (t.size() + 2 always suffice: an "e" may be added, and
// the NUL); its length goes to `len`.
bool real_text(std::string_view t, char* buf, size_t cap, size_t& len) {
  size_t i = 0, n = t.size();
  size_t o = 0;
  auto put = [&](char c) {
    if (o + 1 >= cap) return false;
    buf[o++] = c;
    return true;
  };
  if (i < n && (t[i] == '+' || t[i] == '-')) {
    if (t[i] == '-' && !put('-')) return false;
    ++i;
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." or a
  // lone sign fails.
  size_t mant = 0;
  while (i < n && is_digit(t[i])) { if (!put(t[i])) return false; ++i; ++mant; }
  if (i < n && t[i] == '.') {
    if (!put('.')) return false;
    ++i;
    while (i < n && is_digit(t[i])) { if (!put(t[i])) return false; ++i; ++mant; }
  }
  if (mant == 0) return false;
  if (i < n) {
    char c = t[i];
    // Every exponent letter becomes 'e', which strtod and strtof understand. A bare sign also
    // starts an exponent: "1.5+3" is copied as "1.5e+3", the one case in which the copy grows
    // longer than the text.
    if (c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q') {
      ++i;
    } else if (c != '+' && c != '-') {
      return false;
    }
    if (!put('e')) return false;
    if (i < n && (t[i] == '+' || t[i] == '-')) { if (!put(t[i])) return false; ++i; }
    size_t ed = 0;
    while (i < n && is_digit(t[i])) { if (!put(t[i])) return false; ++i; ++ed; }
    if (ed == 0 || i != n) return false;
  }
  buf[o] = '\0';
  len = o;
  return true;
}

// A real of any length: a text that fits is converted from a buffer on the
// stack, a longer one from the heap. The conversion must take the whole
// text and give a finite value.
template <class T, class Convert>
bool parse_real_as(std::string_view t, T& v, Convert convert) {
  char small[128];
  std::string large;
  char* buf = small;
  size_t cap = sizeof small;
  if (t.size() + 2 > cap) {
    large.resize(t.size() + 2);
    buf = large.data();
    cap = large.size();
  }
  size_t len = 0;
  if (!real_text(t, buf, cap, len)) return false;
  char* end = nullptr;
  const T x = convert(buf, &end);
  // The end check rejects a conversion that stopped early. An overflow such as "1e999" comes back
  // infinite and is refused too; `v` is then left as it was.
  if (end != buf + len || !std::isfinite(x)) return false;
  v = x;
  return true;
}

}  // namespace

bool parse_int(std::string_view t, int64_t& v) {
  size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  if (i >= t.size()) return false;
  // Accumulate as a negative number so that the most negative value fits.
  int64_t acc = 0;
  constexpr int64_t lo = std::numeric_limits<int64_t>::min();
  for (; i < t.size(); ++i) {
    if (!is_digit(t[i])) return false;
    int d = t[i] - '0';
    // Tests before multiplying that acc * 10 - d stays in range. With acc = -922337203685477580, a
    // next digit 8 gives exactly the minimum and passes; for 9 the bound is -922337203685477579,
    // so it is refused.
    if (acc < (lo + d) / 10) return false;
    acc = acc * 10 - d;
  }
  if (!neg) {
    // The minimum has no positive counterpart, so negating it would overflow.
    if (acc == lo) return false;
    acc = -acc;
  }
  v = acc;
  return true;
}

bool parse_real(std::string_view t, double& v) {
  return parse_real_as(t, v, [](const char* b, char** e) { return std::strtod(b, e); });
}

// Converts straight to float, so the range check is that of float: "1e39" is an error here but a
// valid double.
bool parse_real(std::string_view t, float& v) {
  return parse_real_as(t, v, [](const char* b, char** e) { return std::strtof(b, e); });
}

// Finds the next value text, null value, slash or end.
ListReader::Tok ListReader::scan(std::string_view& tok) {
  for (;;) {
    if (need_line_) {
      if (file_ == nullptr) return Tok::End;
      auto st = file_->getline(line_);
      if (st == TextReader::Status::End) return Tok::End;
      if (st == TextReader::Status::Error) return Tok::Error;
      // `rec_` is a view into `line_`, so an unquoted token is valid only until the next line is
      // read.
      rec_ = line_;
      pos_ = 0;
      need_line_ = false;
    }
    while (pos_ < rec_.size() && is_blank(rec_[pos_])) ++pos_;
    if (pos_ >= rec_.size()) {
      if (file_ == nullptr) return Tok::End;
      need_line_ = true;  // the end of a line separates like a blank
      continue;
    }
    char c = rec_[pos_];
    if (c == ',') {
      ++pos_;
      // The first comma after a value only separates; a further one is a null. "1,,2" gives 1,
      // null, 2, and ",5" starts with a null. The flag survives a line change, so a comma opening
      // the next line still belongs to the value before it.
      if (need_sep_) {
        need_sep_ = false;
        continue;
      }
      return Tok::Null;
    }
    if (c == '/') {
      return Tok::Slash;
    }
    need_sep_ = true;
    if (c == '\'' || c == '"') {
      quoted_.clear();
      size_t i = pos_ + 1;
      for (;;) {
        // A quoted text must close within its own record; it does not continue on the next line.
        if (i >= rec_.size()) return Tok::Error;
        if (rec_[i] == c) {
          // A doubled quote stands for one quote character: 'it''s' gives it's.
          if (i + 1 < rec_.size() && rec_[i + 1] == c) {
            quoted_.push_back(c);
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        quoted_.push_back(rec_[i++]);
      }
      pos_ = i;
      tok = quoted_;
      return Tok::Value;
    }
    size_t b = pos_;
    while (pos_ < rec_.size() && !is_blank(rec_[pos_]) && rec_[pos_] != ',' && rec_[pos_] != '/')
      ++pos_;
    tok = rec_.substr(b, pos_ - b);
    return Tok::Value;
  }
}

// Serves pending repeats before scanning further, and keeps answering Slash once one was met,
// since scan leaves the slash unconsumed.
ListReader::Tok ListReader::next(std::string_view& tok) {
  if (slash_) return Tok::Slash;
  if (repeat_left_ > 0) {
    --repeat_left_;
    if (repeat_null_) return Tok::Null;
    tok = repeat_value_;
    return Tok::Value;
  }
  Tok t = scan(tok);
  if (t == Tok::Slash) {
    slash_ = true;
    return t;
  }
  if (t != Tok::Value) return t;
  // r*c and r*
  size_t star = tok.find('*');
  // A star in first position makes no repeat count, so "*abc" stays an ordinary word.
  if (star != std::string_view::npos && star > 0) {
    int64_t r = 0;
    if (!parse_int(tok.substr(0, star), r) || r < 1 || tok[0] == '+' || tok[0] == '-')
      return Tok::Error;
    if (r > std::numeric_limits<int>::max()) return Tok::Error;
    std::string_view rest = tok.substr(star + 1);
    repeat_null_ = rest.empty();
    repeat_value_.assign(rest);
    // One copy is handed out by this call: "3*1.5" returns 1.5 now and leaves 2 for the following
    // calls.
    repeat_left_ = static_cast<int>(r) - 1;
    if (repeat_null_) return Tok::Null;
    tok = repeat_value_;
  }
  return Tok::Value;
}

bool parse_int(std::string_view t, int32_t& v) {
  int64_t x = 0;
  if (!parse_int(t, x) || x < std::numeric_limits<int32_t>::min() ||
      x > std::numeric_limits<int32_t>::max())
    return false;
  v = static_cast<int32_t>(x);
  return true;
}

namespace {
bool convert(std::string_view t, int64_t& v) { return parse_int(t, v); }
bool convert(std::string_view t, int32_t& v) { return parse_int(t, v); }
bool convert(std::string_view t, double& v) { return parse_real(t, v); }
bool convert(std::string_view t, float& v) { return parse_real(t, v); }
bool convert(std::string_view t, std::string& v) {
  v.assign(t);
  return true;
}
}  // namespace

// A null or a slash reports Ok without touching `v`, so callers must set defaults beforehand.
// Running out of input gives End, and a text that does not convert gives Error.
template <class T>
ReadStatus ListReader::get_one(T& v) {
  std::string_view tok;
  Tok t = next(tok);
  if (t == Tok::Null || t == Tok::Slash) return ReadStatus::Ok;
  if (t != Tok::Value) return t == Tok::End ? ReadStatus::End : ReadStatus::Error;
  return convert(tok, v) ? ReadStatus::Ok : ReadStatus::Error;
}

// The template body is visible only in this file, so another value type needs its own overload
// here and a matching `convert`.
ReadStatus ListReader::get(int32_t& v) { return get_one(v); }
ReadStatus ListReader::get(int64_t& v) { return get_one(v); }
ReadStatus ListReader::get(float& v) { return get_one(v); }
ReadStatus ListReader::get(double& v) { return get_one(v); }
ReadStatus ListReader::get(std::string& v) { return get_one(v); }

}  // namespace zirp
