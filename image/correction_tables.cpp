// Reading the spatial correction tables (see correction_tables.hpp): each
// file read as a table image of exactly the node grid's size
// (table_image.hpp).
#include "image/correction_tables.hpp"

#include <algorithm>
#include <span>
#include <string>

#include "image/table_image.hpp"

namespace zirp {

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
  if (read_table_image(unit, scratch, kXCorrectionsFile, t.width(), t.height(), t.X) &&
      read_table_image(unit, scratch, kYCorrectionsFile, t.width(), t.height(), t.Y)) {
    return kTablesRead;
  }
  std::fill(t.X.begin(), t.X.end(), 0);
  std::fill(t.Y.begin(), t.Y.end(), 0);
  return kTablesUnreadable;
}

}  // namespace zirp
