// Image name template: number field, zero-padded digits, one-time record of
// the "?" columns (see name_template.hpp).
//
// Rules: only the template's first word counts (first non-blank column i to
// the column j before the next blank). The number field runs from the first
// "?" of the whole template (column k, which must lie in the first word)
// over the "?" that follow it without a break (to column m). The name is
// columns i..k-1, the number in m-k+1 digits with leading zeros, then
// columns m+1..j. A run longer than eight places gets more leading zeros.
#include "driver/name_template.hpp"

#include <atomic>
#include <charconv>

namespace zirp {
namespace {

constexpr int32_t kLargestNumber = 99'999'999;

// firstqm in the high and lastqm in the low 32 bits; 0 = not recorded.
std::atomic<uint64_t> g_positions{0};

void record_positions(int32_t firstqm, int32_t lastqm) {
  uint64_t none = 0;
  uint64_t packed =
      (static_cast<uint64_t>(static_cast<uint32_t>(firstqm)) << 32) | static_cast<uint32_t>(lastqm);
  // Only the first caller's columns are kept.
  g_positions.compare_exchange_strong(none, packed, std::memory_order_acq_rel);
}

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
  const size_t ndigits = static_cast<size_t>(res.ptr - digits);
  if (ndigits > places) return {};

  std::string name;
  name.reserve(end - first + 8);
  name.append(name_template.substr(first, k - first));
  name.append(places - ndigits, '0');
  name.append(digits, ndigits);
  name.append(name_template.substr(m + 1, end - m - 1));

  record_positions(static_cast<int32_t>(k + 1), static_cast<int32_t>(m + 1));
  return name;
}

TemplatePositions template_positions() {
  uint64_t packed = g_positions.load(std::memory_order_acquire);
  return {static_cast<int32_t>(packed >> 32), static_cast<int32_t>(packed & 0xffffffffu)};
}

}  // namespace zirp
