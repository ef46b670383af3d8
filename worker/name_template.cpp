// Image name template: number field, zero-padded digits, one-time record of
// the "?" columns (see name_template.hpp).
//
// Rules: only the template's first word counts (first non-blank column i to
// the column j before the next blank). The number field runs from the first
// "?" of the whole template (column k, which must lie in the first word)
// over the "?" that follow it without a break (to column m). The name is
// columns i..k-1, the number in m-k+1 digits with leading zeros, then
// columns m+1..j. A run longer than eight places gets more leading zeros.
#include "worker/name_template.hpp"

#include <charconv>

#include "image/generic_plugin.hpp"

namespace zirp {
namespace {

constexpr int32_t kLargestNumber = 99'999'999;

}  // namespace

std::string getnam(int32_t number, std::string_view name_template) {
  if (number < 0 || number > kLargestNumber) return {};
  const size_t first = name_template.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  size_t end = name_template.find(' ', first);  // one past the first word
  if (end == std::string_view::npos) end = name_template.size();
  if (end < 2) return {};  // a one-character word in column 1

  const size_t k = name_template.find('?');
  if (k == std::string_view::npos || k >= end) return {};
  size_t m = k;  // last "?" of the run
  while (m + 1 < end && name_template[m + 1] == '?') ++m;
  const size_t places = m - k + 1;

  char digits[16];
  auto res = std::to_chars(digits, digits + sizeof digits, number);
  if (res.ec != std::errc()) return {};
  const size_t ndigits = static_cast<size_t>(res.ptr - digits);
  if (ndigits > places) return {};

  std::string name;
  name.reserve(end - first + 8);
  name.append(name_template.substr(first, k - first));
  name.append(places - ndigits, '0');
  name.append(digits, ndigits);
  name.append(name_template.substr(m + 1, end - m - 1));

  // The plug-in reads the image number from these columns.
  generic_data_plugin::record_template_positions(static_cast<int32_t>(k + 1),
                                                 static_cast<int32_t>(m + 1));
  return name;
}

}  // namespace zirp
