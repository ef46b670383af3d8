// Integer maps of profiles (see profile_print.hpp).
#include "integration/profile_print.hpp"

#include <algorithm>
#include <cmath>

#include "lib/edit_format.hpp"
#include "lib/text_file.hpp"

namespace zirp {
namespace {

constexpr int32_t kLineWidth = 132;

}  // namespace

std::vector<std::string> profile_map_lines(int32_t n, std::span<const float> p) {
  std::vector<std::string> lines;
  float pmax = 0.0f, nmax = 0.0f;
  for (float v : p) {
    pmax = std::max(pmax, v);
    nmax = std::max(nmax, -v);
  }
  float factor = 0.0f;
  // A larger negative side scales to -99 rather than -100, because the minus sign takes one of the
  // 3 columns. With only zeros the factor stays 0, which avoids a division by zero and prints a
  // map of zeros.
  if (nmax <= pmax) {
    if (pmax != 0.0f) factor = 100.0f / pmax;
  } else {
    factor = 99.0f / nmax;
  }

  const int32_t m = 2 * n + 1;
  const int32_t per_line = kLineWidth / (3 * m + 3);
  // From n = 22 on, m is at least 45 and one profile needs 138 characters, so no lines are
  // returned.
  if (per_line < 1 || n < 0) return lines;
  const int64_t ng = static_cast<int64_t>(m) * m;
  const int64_t np = static_cast<int64_t>(p.size()) / ng;
  const int64_t groups = (np - 1) / per_line + 1;
  // Evens out the groups: 9 profiles at 4 per line give 3 groups of 3 instead of 4, 4 and 1.
  const int64_t size = (np - 1) / groups + 1;

  for (int64_t first = 0, g = 0; g < groups; ++g, first += size) {
    const int64_t last = std::min(np, first + size);
    lines.emplace_back();
    lines.emplace_back();
    for (int32_t i = -n; i <= n; ++i) {
      std::string line;
      for (int64_t k = first; k < last; ++k) {
        line += "   ";
        for (int32_t j = -n; j <= n; ++j) {
          // i runs fastest in storage, so moving along j on one text line steps by m values.
          const float v = p[k * ng + (i + n) + static_cast<int64_t>(m) * (j + n)];
          fmt::put_I(line, std::lround(factor * v), 3);
        }
      }
      line.erase(line.find_last_not_of(' ') + 1);
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

void pripro(TextWriter* listing, int32_t n, std::span<const float> p) {
  for (const std::string& l : profile_map_lines(n, p)) {
    if (listing != nullptr)
      listing->line(l);
    else
      out_line(l);
  }
}

}  // namespace zirp
