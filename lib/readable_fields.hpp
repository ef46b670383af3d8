// Numbers of the lines that later steps read back in free format: the
// counts and spot lines of SPOT.ZIRP and the reflection lines of
// INTEGRATE.HKL. Such a line must keep its items apart whatever their
// values, so each number keeps its layout field as long as it leaves at
// least one blank in front of it; a number that would fill its field up to
// the left edge (and so run into the item before it) or not fit at all
// (a field of asterisks) is written after one blank at its shortest width
// instead. The first number of a line only has to fit its field.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/edit_format.hpp"

namespace zirp {

class NumberField {
 public:
  // The layout field and the shortest form, as formats: "(F9.0)", "(F0.0)".
  NumberField(std::string_view field, std::string_view shortest)
      : field_(field), shortest_(shortest) {}

  // Appends v to `line`.
  template <std::integral T>
  void put(std::string& line, T v, bool first = false) const {
    put(line, fmt::Arg{fmt::Arg::Kind::Int, static_cast<int64_t>(v), 0.0, {}}, first);
  }
  void put(std::string& line, float v, bool first = false) const {
    put(line, fmt::Arg{fmt::Arg::Kind::Real4, 0, static_cast<double>(v), {}}, first);
  }

 private:
  void put(std::string& line, const fmt::Arg& v, bool first) const;
  fmt::Format field_;
  fmt::Format shortest_;
};

}  // namespace zirp
