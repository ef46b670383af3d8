// Reading the spatial correction tables (see correction_tables.hpp): each
// file looked up by expandimage and read by the CBF reader alone, then its
// dimensions compared with the node grid, since the reader reports success
// for an image larger than the buffer (no pixels) or smaller (part of it).
#include "image/correction_tables.hpp"

#include <algorithm>
#include <span>
#include <string>

#include "image/expand_image.hpp"
#include "image/getfrm.hpp"

namespace zirp {
namespace {

bool read_table(int unit, std::string_view scratch, std::string_view name, int32_t width,
                int32_t height, std::vector<int32_t>& table) {
  std::string actual;
  if (expandimage(0, name, scratch, actual) != 0) return false;
  std::string format = format_word("CBF");
  ImageHeader header;
  const int32_t ier = getfrm(0, unit, actual, std::span<int32_t>(table), format, header);
  return ier == kImageOk && header.nx == width && header.ny == height;
}

}  // namespace

CorrectionTables CorrectionTables::zero(int32_t NX, int32_t NY) {
  CorrectionTables t;
  t.MX = last_node(NX);
  t.MY = last_node(NY);
  const size_t n = static_cast<size_t>(std::max(t.MX + 1, 0)) *
                   static_cast<size_t>(std::max(t.MY + 1, 0));
  t.X.assign(n, 0);
  t.Y.assign(n, 0);
  return t;
}

int32_t read_correction_tables(int unit, std::string_view scratch, int32_t NX, int32_t NY,
                               CorrectionTables& t) {
  if (NX < 1 || NY < 1) {
    t = CorrectionTables{};
    return kTablesUnreadable;
  }
  t = CorrectionTables::zero(NX, NY);
  if (read_table(unit, scratch, kXCorrectionsFile, t.width(), t.height(), t.X) &&
      read_table(unit, scratch, kYCorrectionsFile, t.width(), t.height(), t.Y)) {
    return kTablesRead;
  }
  std::fill(t.X.begin(), t.X.end(), 0);
  std::fill(t.Y.begin(), t.Y.end(), 0);
  return kTablesUnreadable;
}

}  // namespace zirp
