// The texts of the parameter ranges (see parameter_ranges.hpp).
#include "worker/parameter_ranges.hpp"

#include <cctype>
#include <charconv>
#include <cmath>

namespace zirp {
namespace {

// A number as it is best read: whole values as integers, others in their
// shortest exact form, upper case ("1E+30", "NAN", "INF").
template <class T>
std::string number_text(T v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  char buf[64];
  const bool whole = std::abs(v) < 1e15 && std::trunc(v) == v;
  const auto res = whole ? std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(v))
                         : std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, res.ptr);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string line(std::string_view name, const ValueRange& r, const std::string& value) {
  std::string s(name);
  s += ' ';
  s += value;
  s += " IS OUTSIDE THE RANGE ";
  s += range_text(r);
  return s;
}

}  // namespace

std::string range_text(const ValueRange& r) {
  const bool no_low = r.lo <= ranges::kNoLowReal || r.lo == ranges::kNoLowInt;
  const bool no_high = r.hi >= ranges::kNoHighReal || r.hi == ranges::kNoHighInt;
  std::string s = no_low ? "(-INF" : (r.lo_open ? "(" : "[") + number_text(r.lo);
  s += ", ";
  s += no_high ? "INF)" : number_text(r.hi) + "]";
  return s;
}

std::string outside_range_line(std::string_view name, const ValueRange& r, int32_t value) {
  return line(name, r, number_text(static_cast<double>(value)));
}

std::string outside_range_line(std::string_view name, const ValueRange& r, float value) {
  return line(name, r, number_text(value));
}

}  // namespace zirp
