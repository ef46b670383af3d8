// Edit-descriptor output and free-format lines (see edit_format.hpp).
#include "lib/edit_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "lib/fatal.hpp"

namespace zirp::fmt {
namespace {

// A width of 0 has no field to fill, so one asterisk marks the failure.
void stars(std::string& out, int w) { out.append(static_cast<size_t>(w > 0 ? w : 1), '*'); }

// Pads on the left but never cuts: text longer than w is appended whole, so a caller with a fixed
// field checks the length first.
void right(std::string& out, std::string_view s, int w) {
  if (w > static_cast<int>(s.size())) out.append(static_cast<size_t>(w) - s.size(), ' ');
  out.append(s);
}

// NaN and infinities; returns true when handled.
bool special(std::string& out, double v, int w) {
  // The put_ routines for reals call this before any digit conversion, which expects finite
  // values. The sign of a NaN is not shown.
  if (std::isnan(v)) {
    if (w == 0 || w >= 3) right(out, "NaN", w); else stars(out, w);
    return true;
  }
  if (std::isinf(v)) {
    bool neg = v < 0;
    // The long word is used where it fits with its sign, then the short one, then asterisks: minus
    // infinity gives " -Inf" for w = 5 and "**" for w = 2.
    if (w == 0) {
      out.append(neg ? "-Infinity" : "Infinity");
    } else if (w >= (neg ? 9 : 8)) {
      right(out, neg ? "-Infinity" : "Infinity", w);
    } else if (w >= (neg ? 4 : 3)) {
      right(out, neg ? "-Inf" : "Inf", w);
    } else {
      stars(out, w);
    }
    return true;
  }
  return false;
}

// Writes sign + body right-aligned in w; drops a leading "0" before the
// point when needed; asterisks when it still does not fit. w = 0: minimal.
void fit(std::string& out, bool neg, std::string_view body, int w) {
  size_t need = body.size() + (neg ? 1 : 0);
  if (w == 0 || need > static_cast<size_t>(w)) {
    // Only a lone zero before the point may go. For -0.50 in w = 4, need is 5, so the zero is
    // dropped and "-.50" fits; "10.5" keeps all its digits.
    if (body.size() > 1 && body[0] == '0' && body[1] == '.') {
      body.remove_prefix(1);
      --need;
    }
  }
  if (w != 0 && need > static_cast<size_t>(w)) {
    stars(out, w);
    return;
  }
  if (w > static_cast<int>(need)) out.append(static_cast<size_t>(w) - need, ' ');
  if (neg) out.push_back('-');
  out.append(body);
}

// Exponent part: "E+dd" or "+ddd" (default), "E+" and e digits (Ee given).
bool exponent(std::string& s, int ex, int e) {
  int a = std::abs(ex);
  char sign = ex < 0 ? '-' : '+';
  // With e = 3 an exponent of 5 becomes "E+005". An exponent of more than e digits returns false,
  // and the caller writes asterisks.
  if (e > 0) {
    const std::string digits = std::to_string(a);
    if (static_cast<int>(digits.size()) > e) return false;
    s.push_back('E');
    s.push_back(sign);
    s.append(static_cast<size_t>(e) - digits.size(), '0');
    s.append(digits);
    return true;
  }
  if (a > 999) return false;
  // Both default forms take four characters, since a third digit replaces the letter: -5 gives
  // "E-05" and 123 gives "+123".
  if (a <= 99) {
    s.push_back('E');
    s.push_back(sign);
  } else {
    s.push_back(sign);
    s.push_back(static_cast<char>('0' + a / 100));
  }
  s.push_back(static_cast<char>('0' + a / 10 % 10));
  s.push_back(static_cast<char>('0' + a % 10));
  return true;
}

// Digits and decimal exponent of |v| rounded to n significant digits:
// |v| = 0.d1d2...dn x 10^ex. Zero gives n zeros and ex = 0. False when the
// conversion fails (the caller writes asterisks).
bool sig_digits(double a, int n, std::string& digits, int& ex) {
  digits.clear();
  if (n < 1) return false;
  if (a == 0.0) {
    digits.assign(static_cast<size_t>(n), '0');
    ex = 0;
    return true;
  }
  // "d.ddd" with n digits, then "e", the sign and up to three digits.
  const size_t need = static_cast<size_t>(n) + 6;
  char small[128];
  std::string large;
  char* buf = small;
  size_t cap = sizeof small;
  if (need > cap) {
    large.resize(need);
    buf = large.data();
    cap = need;
  }
  // The rounding is left to to_chars, so a carry already shows in the exponent: 9.996 with n = 3
  // becomes "1.00e+01", hence digits "100" and ex = 2.
  const auto res = std::to_chars(buf, buf + cap, a, std::chars_format::scientific, n - 1);
  if (res.ec != std::errc()) return false;
  const std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e = text.find('e');
  if (e == std::string_view::npos || e + 2 >= text.size()) return false;
  digits.push_back(text[0]);
  // For n = 1 the text has no point and e is 1, so there is nothing more to copy.
  if (e > 2) digits.append(text.substr(2, e - 2));  // after the point
  const char* p = text.data() + e + 1;
  // from_chars accepts a minus sign but not a plus.
  if (*p == '+') ++p;
  int e10 = 0;
  const auto conv = std::from_chars(p, text.data() + text.size(), e10);
  if (conv.ec != std::errc() || conv.ptr != text.data() + text.size()) return false;
  // Moves the point from d.ddd to 0.dddd: 1234 is 1.234e+03 and gets ex = 4.
  ex = e10 + 1;
  return true;
}

}  // namespace

void put_I(std::string& out, int64_t v, int w, int m) {
  char buf[32];  // the 20 digits of the largest magnitude fit
  // Negating in unsigned arithmetic also holds for the smallest int64_t, whose magnitude does not
  // fit the signed type.
  uint64_t a = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  const auto conv = std::to_chars(buf, buf + sizeof buf, a);
  if (conv.ec != std::errc()) {
    stars(out, w);
    return;
  }
  std::string digits(buf, conv.ptr);
  // m is the least number of digits, and a negative m sets none. With m = 3, 7 becomes "007" and
  // -7 becomes "-007", as the sign is added afterwards. With m = 0 a zero has no digits and leaves
  // a blank field.
  if (m >= 0) {
    if (m == 0 && v == 0) digits.clear();
    else if (static_cast<int>(digits.size()) < m) digits.insert(0, static_cast<size_t>(m) - digits.size(), '0');
  }
  std::string s = v < 0 ? "-" + digits : digits;
  if (w == 0) {
    out.append(s.empty() ? std::string(" ") : s);
    return;
  }
  if (static_cast<int>(s.size()) > w) {
    stars(out, w);
    return;
  }
  right(out, s, w);
}

void put_F(std::string& out, double v, int w, int d) {
  if (special(out, v, w)) return;
  if (d < 0) d = 0;
  const double a = std::fabs(v);
  char stackbuf[400];  // any double with up to ~80 decimals
  auto res = std::to_chars(stackbuf, stackbuf + sizeof stackbuf, a, std::chars_format::fixed, d);
  if (res.ec == std::errc()) {
    char* end = res.ptr;
    // to_chars writes no point when d is 0. The buffer has room for it, as a double has at most
    // 309 digits before the point.
    if (d == 0) *end++ = '.';
    // The sign comes from the sign bit, so a negative value that rounds to zero keeps its minus:
    // -0.001 with w = 6, d = 2 gives " -0.00".
    fit(out, std::signbit(v), std::string_view(stackbuf, static_cast<size_t>(end - stackbuf)), w);
    return;
  }
  // Up to 309 digits before the point, d after it.
  std::string body(static_cast<size_t>(d) + 400, ' ');
  // Second attempt for a large d, in a buffer sized from d.
  res = std::to_chars(body.data(), body.data() + body.size(), a, std::chars_format::fixed, d);
  if (res.ec != std::errc()) {
    stars(out, w);
    return;
  }
  body.resize(static_cast<size_t>(res.ptr - body.data()));
  if (d == 0) body.push_back('.');
  fit(out, std::signbit(v), body, w);
}

void put_E(std::string& out, double v, int w, int d, int e) {
  if (special(out, v, w)) return;
  if (d < 1) d = 1;
  std::string digits;
  int ex = 0;
  if (!sig_digits(std::fabs(v), d, digits, ex)) {
    stars(out, w);
    return;
  }
  // All d digits stand after the point: 1234 with w = 10, d = 3 gives " 0.123E+04", and with w = 8
  // fit drops the zero to give ".123E+04".
  std::string body = "0." + digits;
  if (!exponent(body, ex, e)) {
    stars(out, w);
    return;
  }
  fit(out, std::signbit(v), body, w);
}

void put_ES(std::string& out, double v, int w, int d, int e) {
  if (special(out, v, w)) return;
  if (d < 0) d = 0;
  std::string digits;
  int ex = 0;
  // One digit stands before the point, hence d + 1 significant digits: 1234 with w = 10, d = 3
  // gives " 1.234E+03".
  if (!sig_digits(std::fabs(v), d + 1, digits, ex)) {
    stars(out, w);
    return;
  }
  // sig_digits returns ex = 0 for zero; 1 makes the printed exponent 0 instead of -1.
  if (v == 0.0) ex = 1;
  std::string body;
  body.push_back(digits[0]);
  body.push_back('.');
  body.append(digits, 1, std::string::npos);
  if (!exponent(body, ex - 1, e)) {
    stars(out, w);
    return;
  }
  // No leading zero to drop here.
  size_t need = body.size() + (std::signbit(v) ? 1 : 0);
  if (w != 0 && need > static_cast<size_t>(w)) {
    stars(out, w);
    return;
  }
  if (w > static_cast<int>(need)) out.append(static_cast<size_t>(w) - need, ' ');
  if (std::signbit(v)) out.push_back('-');
  out.append(body);
}

// A negative w writes the text as it is, a larger w right-aligns it, and a smaller w keeps its
// first w characters: "ABCDE" with w = 3 gives "ABC".
void put_A(std::string& out, std::string_view s, int w) {
  if (w < 0) {
    out.append(s);
  } else if (w > static_cast<int>(s.size())) {
    right(out, s, w);
  } else {
    out.append(s.substr(0, static_cast<size_t>(w)));
  }
}

void put_X(std::string& out, int n) {
  if (n > 0) out.append(static_cast<size_t>(n), ' ');
}

std::string I(int64_t v, int w, int m) { std::string s; put_I(s, v, w, m); return s; }
std::string F(double v, int w, int d) { std::string s; put_F(s, v, w, d); return s; }
std::string E(double v, int w, int d) { std::string s; put_E(s, v, w, d); return s; }
std::string ES(double v, int w, int d) { std::string s; put_ES(s, v, w, d); return s; }
std::string A(std::string_view t, int w) { std::string s; put_A(s, t, w); return s; }

// ---------------------------------------------------------------- formats

namespace detail {
// Each thread has one vector, handed out by reference, so two users on the same thread share its
// contents.
std::vector<Arg>& scratch_args() {
  thread_local std::vector<Arg> v;
  return v;
}
}  // namespace detail

namespace {

using Item = Format::Item;

// Recursive descent over s. Nested list() calls move the same position p, so a group starts where
// its caller stopped and the caller resumes after the group's closing parenthesis.
struct Parser {
  std::string_view s;
  size_t p = 0;

  // Formats are constants of the program: a bad one is a broken invariant.
  [[noreturn]] void fail(const char* what) const {
    internal_error(std::string(" BAD FORMAT \"") + std::string(s) + "\" IN \"Format\": " + what);
  }
  // Commas count as blanks, so "I5,F8.2" and "I5 F8.2" read the same.
  void skip() {
    while (p < s.size() && (s[p] == ' ' || s[p] == ',')) ++p;
  }
  bool digit() const { return p < s.size() && s[p] >= '0' && s[p] <= '9'; }
  int number() {
    if (!digit()) fail("number expected");
    int n = 0;
    while (digit()) n = n * 10 + (s[p++] - '0');
    return n;
  }
  static char up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

  // Reads items up to the end of s, or, when inner is true, up to and including the matching ")".
  // Ending the other way is a format error.
  std::vector<Item> list(bool inner) {
    std::vector<Item> items;
    for (;;) {
      skip();
      if (p >= s.size()) {
        if (inner) fail("missing )");
        return items;
      }
      char c = s[p];
      if (c == ')') {
        if (!inner) fail("unbalanced )");
        ++p;
        return items;
      }
      if (c == '\'' || c == '"') {
        Item it;
        it.kind = Item::Kind::Literal;
        char q = c;
        ++p;
        for (;;) {
          if (p >= s.size()) fail("unterminated text");
          if (s[p] == q) {
            // A doubled quote inside the text stands for one quote: 'DON''T' gives DON'T.
            if (p + 1 < s.size() && s[p + 1] == q) {
              it.text.push_back(q);
              p += 2;
              continue;
            }
            ++p;
            break;
          }
          it.text.push_back(s[p++]);
        }
        items.push_back(std::move(it));
        continue;
      }
      // A slash without a count; one with a count, such as 3/, is handled after the number is
      // read.
      if (c == '/') {
        ++p;
        Item it;
        it.kind = Item::Kind::Slash;
        items.push_back(it);
        continue;
      }
      if (c == ':') {
        ++p;
        Item it;
        it.kind = Item::Kind::Colon;
        items.push_back(it);
        continue;
      }
      int rep = 1;
      bool has_rep = false;
      if (digit()) {
        rep = number();
        has_rep = true;
      }
      skip();
      if (p >= s.size()) fail("descriptor expected");
      c = up(s[p]);
      Item it;
      // A count of 0 is accepted, and run() then skips the item.
      it.repeat = rep;
      if (c == '(') {
        ++p;
        it.kind = Item::Kind::Group;
        it.group = list(true);
      } else if (c == '/') {
        ++p;
        it.kind = Item::Kind::Slash;
      } else if (c == 'X') {
        ++p;
        it.kind = Item::Kind::Blank;
        // The count becomes the width, so 5X is one item of five blanks rather than five repeats.
        it.w = has_rep ? rep : 1;
        it.repeat = 1;
      } else if (c == 'I') {
        ++p;
        it.kind = Item::Kind::I;
        it.w = number();
        if (p < s.size() && s[p] == '.') {
          ++p;
          it.m = number();
        }
      } else if (c == 'F') {
        ++p;
        it.kind = Item::Kind::F;
        it.w = number();
        if (p >= s.size() || s[p] != '.') fail("F needs w.d");
        ++p;
        it.d = number();
      } else if (c == 'E') {
        ++p;
        it.kind = Item::Kind::E;
        // The S must be taken before the width, since number() stops the program on anything but a
        // digit.
        if (p < s.size() && up(s[p]) == 'S') {
          ++p;
          it.kind = Item::Kind::ES;
        }
        it.w = number();
        if (p >= s.size() || s[p] != '.') fail("E needs w.d");
        ++p;
        it.d = number();
        // An E after the decimals sets the exponent digits: E12.4E3 gives w = 12, d = 4, e = 3.
        if (p < s.size() && up(s[p]) == 'E') {
          ++p;
          it.e = number();
        }
      } else if (c == 'A') {
        ++p;
        it.kind = Item::Kind::A;
        // A bare A gets -1, for which put_A writes the whole text.
        it.w = digit() ? number() : -1;
      } else {
        fail("unknown descriptor");
      }
      items.push_back(std::move(it));
    }
  }
};

// Tells whether a list, groups included, holds a descriptor that takes an argument; Format::write
// depends on it to end its loop.
bool has_data(const std::vector<Item>& items) {
  for (const auto& it : items) {
    switch (it.kind) {
      case Item::Kind::I: case Item::Kind::F: case Item::Kind::E:
      case Item::Kind::ES: case Item::Kind::A:
        return true;
      case Item::Kind::Group:
        if (has_data(it.group)) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

void put_data(std::string& out, const Item& it, const Arg& a) {
  bool num = a.kind == Arg::Kind::Real4 || a.kind == Arg::Kind::Real8;
  // Integers may be printed by F, E and ES through this conversion, which is exact up to 2^53. The
  // other mismatches, a real under I, text under a numeric descriptor or a number under A, give
  // asterisks.
  double dv = num ? a.d : static_cast<double>(a.i);
  switch (it.kind) {
    case Item::Kind::I:
      if (a.kind == Arg::Kind::Int) put_I(out, a.i, it.w, it.m); else stars(out, it.w);
      break;
    case Item::Kind::F:
      if (a.kind == Arg::Kind::Text) stars(out, it.w); else put_F(out, dv, it.w, it.d);
      break;
    case Item::Kind::E:
      if (a.kind == Arg::Kind::Text) stars(out, it.w); else put_E(out, dv, it.w, it.d, it.e);
      break;
    case Item::Kind::ES:
      if (a.kind == Arg::Kind::Text) stars(out, it.w); else put_ES(out, dv, it.w, it.d, it.e);
      break;
    case Item::Kind::A:
      if (a.kind == Arg::Kind::Text) put_A(out, a.s, it.w); else stars(out, it.w < 0 ? 1 : it.w);
      break;
    default:
      break;
  }
}

// Runs `items` once; returns false when output stopped for lack of items.
bool run(const std::vector<Item>& items, size_t from, std::string& out,
         std::span<const Arg> args, size_t& pos) {
  // pos is shared with the nested calls, so a group goes on with the next unused argument. A false
  // result passes up through all levels and ends the output at once.
  for (size_t k = from; k < items.size(); ++k) {
    const Item& it = items[k];
    for (int r = 0; r < it.repeat; ++r) {
      switch (it.kind) {
        case Item::Kind::Literal: out.append(it.text); break;
        case Item::Kind::Blank: put_X(out, it.w); break;
        case Item::Kind::Slash: out.push_back('\n'); break;
        case Item::Kind::Colon:
          // Stops text that would follow the last value: 3(I3,:,',') with the arguments 1 and 2
          // gives "  1,  2" without a second comma.
          if (pos >= args.size()) return false;
          break;
        case Item::Kind::Group:
          if (!run(it.group, 0, out, args, pos)) return false;
          break;
        default:
          // Text and blanks ahead of the first descriptor without an argument have been written by
          // now and stay in the output.
          if (pos >= args.size()) return false;
          put_data(out, it, args[pos++]);
          break;
      }
    }
  }
  return true;
}

}  // namespace

Format::Format(std::string_view layout) {
  Parser ps{layout};
  ps.skip();
  // Accept the format with or without its outer parentheses.
  size_t a = layout.find_first_not_of(' ');
  size_t b = layout.find_last_not_of(' ');
  bool outer = a != std::string_view::npos && layout[a] == '(' && layout[b] == ')';
  if (outer) {
    // Only when the first "(" closes at the very end.
    int depth = 0;
    char q = 0;
    for (size_t i = a; i <= b; ++i) {
      char c = layout[i];
      // Parentheses inside quoted text are not counted. A doubled quote closes and reopens the
      // text, which leaves the count right.
      if (q) { if (c == q) q = 0; continue; }
      if (c == '\'' || c == '"') { q = c; continue; }
      if (c == '(') ++depth;
      // "(I3),(F5.1)" starts and ends with parentheses, but the first closes early, so they belong
      // to two groups and must stay.
      if (c == ')' && --depth == 0 && i != b) { outer = false; break; }
    }
  }
  if (outer) {
    ps.s = layout.substr(a + 1, b - a - 1);
    // p was moved by skip() in the full layout and has to restart for the shortened view.
    ps.p = 0;
  }
  items_ = ps.list(false);
  has_data_ = has_data(items_);
  revert_ = 0;
  // The last group at the top level wins; without a group revert_ stays 0 and the whole format is
  // repeated.
  for (size_t k = 0; k < items_.size(); ++k)
    if (items_[k].kind == Item::Kind::Group) revert_ = static_cast<int>(k);
}

void Format::write(std::string& out, std::span<const Arg> args) const {
  size_t pos = 0;
  if (!run(items_, 0, out, args, pos)) return;
  // Without a descriptor that takes an argument, pos would never advance and the loop below would
  // not end.
  if (!has_data_) return;
  while (pos < args.size()) {
    // Leftover arguments go to new lines, starting at item revert_ with its repeat count:
    // I5,2(F8.3) with one integer and four reals writes the integer and two reals, then two reals
    // on a second line.
    out.push_back('\n');
    if (!run(items_, static_cast<size_t>(revert_), out, args, pos)) return;
  }
}

// ---------------------------------------------------------- free format

ListLine& ListLine::text(std::string_view s) {
  // Two texts in a row join without a gap; text after a number gets one blank.
  if (last_ != Last::Text) s_.push_back(' ');
  s_.append(s);
  last_ = Last::Text;
  return *this;
}

ListLine& ListLine::integer(int64_t v, bool wide) {
  s_.push_back(' ');
  // The widths fit the longest values of 32 and 64 bits, sign included: -2147483648 has 11
  // characters and -9223372036854775808 has 20. A longer value in the narrow field becomes
  // asterisks.
  put_I(s_, v, wide ? 20 : 11);
  last_ = Last::Number;
  return *this;
}

namespace {
// G-style free-format real: n significant digits; F form for
// 0.1 <= |v| < 10^n (after rounding) and for zero, with `trail` blanks;
// else the E form with `edig` exponent digits, right-aligned in `w`.
void put_free_real(std::string& out, double v, int n, int w, int trail, int edig) {
  // This separating blank comes on top of the width w.
  out.push_back(' ');
  if (std::isnan(v) || std::isinf(v)) {
    special(out, v, w);
    return;
  }
  std::string digits;
  int ex = 0;
  if (!sig_digits(std::fabs(v), n, digits, ex)) {
    stars(out, w);
    return;
  }
  std::string s;
  if (std::signbit(v)) s.push_back('-');
  // ex belongs to the rounded digits, so with n = 9 the value 0.09999999999 counts as 0.100000000
  // (ex = 0) and takes the F form.
  if (v == 0.0 || (ex >= 0 && ex <= n)) {
    // Keeps n significant digits in all: 12.5 with n = 9 has ex = 2 and 7 decimals, giving
    // "12.5000000".
    int dec = (v == 0.0) ? n - 1 : n - ex;
    char buf[128];  // below 10^n with at most n decimals
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed, dec);
    if (res.ec != std::errc()) {
      stars(out, w);
      return;
    }
    s.append(buf, res.ptr);
    if (dec == 0) s.push_back('.');
    // The number and its trailing blanks together fill w, so both forms take the same room on the
    // line.
    right(out, s, w - trail);
    out.append(static_cast<size_t>(trail), ' ');
  } else {
    s.push_back(digits[0]);
    s.push_back('.');
    s.append(digits, 1, std::string::npos);
    s.push_back('E');
    s.push_back(ex - 1 < 0 ? '-' : '+');
    // Width and least digits are both edig, so an exponent of 5 with edig = 2 gives "05".
    put_I(s, std::abs(ex - 1), edig, edig);
    right(out, s, w);
  }
}
}  // namespace

ListLine& ListLine::real4(float v) {
  // Nine significant digits tell any two floats apart. The four trailing blanks take the place of
  // an exponent such as "E+01".
  put_free_real(s_, static_cast<double>(v), 9, 16, 4, 2);
  last_ = Last::Number;
  return *this;
}

ListLine& ListLine::real8(double v) {
  // Seventeen digits do the same for doubles, whose exponents can need three digits, hence five
  // trailing blanks.
  put_free_real(s_, v, 17, 25, 5, 3);
  last_ = Last::Number;
  return *this;
}

}  // namespace zirp::fmt
