// Lattice characters of an image's lattice (see lattice_character_list.hpp).
#include "indexing/lattice_character_list.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/reduced_cell.hpp"
#include "lib/sorting.hpp"
#include "lib/unit_cell.hpp"

namespace zirp {
namespace {

const fmt::Format& header_format() {
  static const fmt::Format f(
      "(/,' ***** DETERMINATION OF LATTICE CHARACTER AND',' BRAVAIS LATTICE *****',/,/,"
      "' A lattice character is consistent with the observed diffraction',' pattern',/,"
      "' for low values for the QUALITY OF FIT and if their',' implicated',/,"
      "' UNIT CELL CONSTANTS do not violate the ideal',' values by more than',/,"
      "' MAX_CELL_AXIS_ERROR=',F10.2,' (relative error)',/,"
      "' MAX_CELL_ANGLE_ERROR=',F9.1,' (Degrees)',/,/,"
      "'  LATTICE-  BRAVAIS-   QUALITY  UNIT CELL CONSTANTS',' (ANGSTROEM & DEGREES)',/,"
      "' CHARACTER  LATTICE     OF FIT      a      b      c   alpha ',' beta gamma',/)");
  return f;
}

const fmt::Format& line_format() {
  static const fmt::Format f("(2X,I4,8X,A2,F13.1,F10.1,2F7.1,3F6.1)");
  return f;
}

// Axes are compared relative to the cell's own length, angles in absolute degrees. With an axis
// error of 0.03, an axis of 100 against an ideal 102 passes, since 2 <= 3. The negated tests
// reject NaN.
bool meets_ideal(const Cell& cell, const Cell& ideal, float max_axis_error,
                 float max_angle_error) {
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(cell[i] - ideal[i]) <= max_axis_error * cell[i])) return false;
  for (int i = 3; i < 6; ++i)
    if (!(std::fabs(cell[i] - ideal[i]) <= max_angle_error)) return false;
  return true;
}

}  // namespace

int32_t lattice_character_system(const std::array<char, 2>& bt, const Cell& cell,
                                 float max_angle_error) {
  switch (bt[0]) {
    case 'a':
      return 1;
    case 'm':
      return 3;
    case 'o':
      return 4;
    case 't':
      return 5;
    case 'c':
      return 8;
    case 'h':
      // At a limit of 5 degrees, angles 60, 60, 60 differ by 0 and give 6, while 90, 90, 120
      // differ by 30 and give 7.
      return max_angle_error > std::fabs(cell[5] - cell[3]) &&
                     max_angle_error > std::fabs(cell[5] - cell[4])
                 ? 6
                 : 7;
    default:
      fatal_error("UNKNOWN LATTICE SYMBOL");
  }
}

// Marks and qualities are indexed by table position, whereas order is indexed by rank and holds
// positions from 1. Keep the two apart when changing the loops below.
LatticeCharacterMarks mark_lattice_characters(const LatticeCharacterFits& fits,
                                              float max_axis_error, float max_angle_error) {
  LatticeCharacterMarks m;
  m.fits = fits;
  std::array<float, kLatticeCharacters> quality{};
  for (int i = 0; i < kLatticeCharacters; ++i) {
    const LatticeCharacterFit& f = fits[static_cast<size_t>(i)];
    const int32_t ics = lattice_character_system(f.bravt, f.cell, max_angle_error);
    const bool ok = meets_ideal(f.cell, normcell(ics, f.cell), max_axis_error, max_angle_error);
    m.mark[static_cast<size_t>(i)] = ok ? '*' : ' ';
    quality[static_cast<size_t>(i)] = f.quality;
    m.order[static_cast<size_t>(i)] = i + 1;
  }
  qsort9(1.0f, quality, m.order);
  // Turns a rank into a zero-based table index.
  auto at = [&](int32_t rank) { return static_cast<size_t>(m.order[static_cast<size_t>(rank)] - 1); };
  // Marked even if its cell misses the ideal, so the run examined next is never empty.
  m.mark[at(0)] = '*';
  float t = quality[at(0)];
  // Qualities 0, 5, 40, 60 with marks on all but the third stop the walk at 40 and leave t at 5.
  // The fourth then loses its mark below.
  for (int32_t r = 0; r < kLatticeCharacters && m.mark[at(r)] == '*'; ++r) t = quality[at(r)];
  // The cap can strip even the best character of its mark, when its own quality is above 100.
  t = std::min(t, 100.0f);
  for (int i = 0; i < kLatticeCharacters; ++i)
    if (quality[static_cast<size_t>(i)] > t) m.mark[static_cast<size_t>(i)] = ' ';
  return m;
}

int32_t list_lattice_characters(std::string& listing, int32_t abstyp, const Mat3& rbas,
                                float max_axis_error, float max_angle_error) {
  Mat3 reduced{};
  // Both failures return before anything is appended, so the listing stays as it was.
  if (burger(abstyp, rbas, reduced) != 0) return -6;
  LatticeCharacterFits fits;
  if (niggli(reduced, fits) != 0) return -6;
  const LatticeCharacterMarks m = mark_lattice_characters(fits, max_axis_error, max_angle_error);
  listing += header_format()(max_axis_error, max_angle_error);
  listing += '\n';
  for (int r = 0; r < kLatticeCharacters; ++r) {
    const auto i = static_cast<size_t>(m.order[static_cast<size_t>(r)] - 1);
    // Rank 0 is exempt because its mark may have been cut by the cap. The loop skips instead of
    // stopping, since a marked character of equal quality can follow an unmarked one.
    if (r > 0 && m.mark[i] != '*') continue;
    const LatticeCharacterFit& f = m.fits[i];
    listing += line_format()(f.latch, std::string_view(f.bravt.data(), 2), f.quality, f.cell);
    listing += '\n';
  }
  return 0;
}

}  // namespace zirp
