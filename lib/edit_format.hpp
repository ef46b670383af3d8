// Formatted text output with the edit descriptors of the system's file and
// listing layouts, and free-format (list-directed) lines.
//
// Descriptors: Iw, Iw.m, I0 (integer right-aligned in w columns, at least m
// digits), Fw.d, F0.d (fixed point, d decimals), Ew.d, Ew.dEe (exponent form
// with mantissa "0.ddd": E14.6 of 52.3 is "  0.523000E+02"), ESw.d
// (scientific: one non-zero digit before the point), Aw and A (text), nX
// (blanks), quoted literals, "/" (new line), ":" (stop when no items are
// left), and k(...) groups. Rounding is to nearest on the exact binary value
// (ties to even), as C's printf does. A negative value, -0.0 included, keeps
// its minus sign even when it rounds to zero. A value too wide for its field
// is written as w asterisks; a leading "0" before the point is dropped first
// when that makes it fit. NaN and infinities are written as "NaN",
// "Infinity"/"Inf" right-aligned.
//
// Format control follows the usual rules: output stops at the first data
// descriptor for which no item is left; when items remain at the end of the
// format a new line starts and the format reverts to its last top-level
// group (or to its beginning when it has none).
//
// Free-format lines: a text item is written as it stands, a number in its
// default field (integer: a blank and 11 columns, 64-bit integer: a blank and
// 20 columns; single precision: 9 significant digits, double: 17, in the
// G-style fields "   1.50000000    " and "   1.5000000000000000     "); the
// line begins with one blank, and a blank separates a text from a number
// before it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zirp::fmt {

// Appending one field to `out`.
void put_I(std::string& out, int64_t v, int w, int m = -1);
void put_F(std::string& out, double v, int w, int d);
void put_E(std::string& out, double v, int w, int d, int e = 0);
void put_ES(std::string& out, double v, int w, int d, int e = 0);
void put_A(std::string& out, std::string_view s, int w = -1);
void put_X(std::string& out, int n);

// Convenience forms returning the field.
std::string I(int64_t v, int w, int m = -1);
std::string F(double v, int w, int d);
std::string E(double v, int w, int d);
std::string ES(double v, int w, int d);
std::string A(std::string_view s, int w);

// One item of a formatted or free-format write.
struct Arg {
  enum class Kind { Int, Real4, Real8, Text };
  Kind kind = Kind::Int;
  int64_t i = 0;
  double d = 0.0;
  std::string_view s;
};

namespace detail {
template <class T>
void add_arg(std::vector<Arg>& v, const T& x) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, bool>) {
    v.push_back({Arg::Kind::Int, x ? 1 : 0, 0.0, {}});
  } else if constexpr (std::is_integral_v<U>) {
    v.push_back({Arg::Kind::Int, static_cast<int64_t>(x), 0.0, {}});
  } else if constexpr (std::is_same_v<U, float>) {
    v.push_back({Arg::Kind::Real4, 0, static_cast<double>(x), {}});
  } else if constexpr (std::is_same_v<U, double>) {
    v.push_back({Arg::Kind::Real8, 0, x, {}});
  } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
    v.push_back({Arg::Kind::Text, 0, 0.0, std::string_view(x)});
  } else {
    // Any contiguous range of numbers or texts: its elements in order.
    for (const auto& e : x) add_arg(v, e);
  }
}
std::vector<Arg>& scratch_args();
}  // namespace detail

// A parsed format such as "(1X,I5,F10.4,2(A,I3),'text')". Parse once and
// reuse; writing is thread-safe.
class Format {
 public:
  explicit Format(std::string_view layout);
  // The formatted text; lines after the first are separated by '\n'.
  template <class... Ts>
  std::string operator()(const Ts&... xs) const {
    std::vector<Arg>& v = detail::scratch_args();
    v.clear();
    (detail::add_arg(v, xs), ...);
    std::string out;
    out.reserve(128);
    write(out, v);
    return out;
  }
  void write(std::string& out, std::span<const Arg> args) const;

  struct Item;

 private:
  std::vector<Item> items_;
  int revert_ = 0;  // index of the item where reversion restarts
  bool has_data_ = false;
};

struct Format::Item {
  enum class Kind { Literal, Blank, Slash, Colon, I, F, E, ES, A, Group };
  Kind kind = Kind::Literal;
  int repeat = 1;
  int w = -1, d = 0, m = -1, e = 0;
  std::string text;
  std::vector<Item> group;
};

// Formats with a format text parsed on each call (listings, not hot loops).
template <class... Ts>
std::string format(std::string_view layout, const Ts&... xs) {
  return Format(layout)(xs...);
}

// A free-format line built item by item.
class ListLine {
 public:
  ListLine& text(std::string_view s);
  ListLine& integer(int64_t v, bool wide = false);
  ListLine& real4(float v);
  ListLine& real8(double v);
  const std::string& str() const { return s_; }

 private:
  enum class Last { None, Text, Number };
  std::string s_;
  Last last_ = Last::None;
};

template <class... Ts>
std::string list(const Ts&... xs) {
  ListLine line;
  auto one = [&line](const auto& x) {
    using U = std::remove_cvref_t<decltype(x)>;
    if constexpr (std::is_integral_v<U>) {
      line.integer(static_cast<int64_t>(x), sizeof(U) > 4);
    } else if constexpr (std::is_same_v<U, float>) {
      line.real4(x);
    } else if constexpr (std::is_same_v<U, double>) {
      line.real8(x);
    } else {
      line.text(std::string_view(x));
    }
  };
  (one(xs), ...);
  return line.str();
}

}  // namespace zirp::fmt
