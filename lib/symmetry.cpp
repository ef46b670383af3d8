// Space-group symmetry from the built-in operator table: crystal-system rule,
// the 1 % cell check (single precision, as normcell computes it), entry
// choice by setting, operators and proper rotations, centring absences.
#include "lib/symmetry.hpp"

#include <array>
#include <cmath>

#include "lib/fatal.hpp"
#include "lib/space_group_table.hpp"

namespace zirp {

namespace {

// Turns a space-group number and a cell into a crystal-system code, a centring type and integer
// operator records copied from static tables. In xsymy, crysys picks the code, normcell supplies
// the constrained cell to compare with, and the code then decides which table setting is read. The
// centring type it returns is what genabs takes to test reflections.
constexpr std::array<int32_t, 7> kRhombohedral = {146, 148, 155, 160, 161, 166, 167};

// The index doubles as the offset of the group's hexagonal-axes entry in the tables, so the order
// of kRhombohedral must not change.
int rhombohedral_index(int32_t isg) {
  for (int i = 0; i < static_cast<int>(kRhombohedral.size()); ++i) {
    if (kRhombohedral[i] == isg) return i;
  }
  return -1;
}

}  // namespace

int32_t crysys(int32_t isg, const Cell& cell) {
  if (isg == 1 || isg == 2) return 1;
  if (isg >= 3 && isg <= 15) {
    // The angle farther from 90 marks the unique axis; a tie, such as both exactly 90, gives 3.
    return std::fabs(cell[5] - 90.0f) > std::fabs(cell[4] - 90.0f) ? 2 : 3;
  }
  if (isg >= 16 && isg <= 74) return 4;
  if (isg >= 75 && isg <= 142) return 5;
  if (isg >= 143 && isg <= 167) {
    // Angles 85, 85, 85 have no spread and give 6; 90, 90, 120 differ by 30 and give 7.
    const float dev = std::fmax(std::fabs(cell[5] - cell[3]), std::fabs(cell[5] - cell[4]));
    return rhombohedral_index(isg) >= 0 && dev < 2.0f ? 6 : 7;
  }
  if (isg >= 168 && isg <= 194) return 7;
  if (isg >= 195 && isg <= 230) return 8;
  return 0;
}

SpaceGroupSymmetry xsymy(int32_t mode, const Cell& cell, int32_t isg, std::span<int32_t> records) {
  SpaceGroupSymmetry out;
  out.ics = crysys(isg, cell);
  if (out.ics == 0) return out;
  const Cell cn = normcell(out.ics, cell);
  for (int i = 0; i < 6; ++i) {
    // The tolerance is relative to each constant: tetragonal a = 50, b = 52 average to 51, and the
    // deviation of 1 exceeds 0.5, so the cell is rejected.
    if (std::fabs(cn[i] - cell[i]) > 0.01f * cell[i]) {
      out.ics = 0;
      return out;
    }
  }

  // Entries 1 to 230 follow the group number; unique axis b moves groups 3 to 15 to 231 to 243,
  // hexagonal axes move the rhombohedral groups to 244 to 250.
  int32_t entry = isg;
  if (out.ics == 3) {
    entry = isg + 228;
  } else if (out.ics == 7 && rhombohedral_index(isg) >= 0) {
    entry = 244 + rhombohedral_index(isg);
  }
  const int e = entry - 1;
  out.abstyp = ABSTABLE[e];
  const int first = DBBEG[e];
  const int count = DBNEQ[e];

  if (mode == 1) {
    if (records.size() < static_cast<size_t>(kMlLength * count)) {
      internal_error(" RECORD ARRAY TOO SMALL IN \"XSYMY\"");
    }
    for (int k = 0; k < count; ++k) {
      // Rotation and translation numbers in the tables count from 1, hence the subtractions.
      const int16_t* u = &DBU[9 * (DBROT[first + k] - 1)];
      const int16_t* t = &DBT[3 * (DBTRA[first + k] - 1)];
      int32_t* ml = &records[kMlLength * k];
      for (int row = 0; row < 3; ++row) {
        ml[4 * row] = u[3 * row];
        ml[4 * row + 1] = u[3 * row + 1];
        ml[4 * row + 2] = u[3 * row + 2];
        ml[4 * row + 3] = t[row];
      }
    }
    out.nop = count;
  } else if (mode == 2) {
    // Distinct proper rotations in order of first appearance; rotation
    // numbers identify the matrices, so comparing numbers is enough.
    std::array<int16_t, kMaxProperRotations> kept{};
    int nkept = 0;
    for (int k = 0; k < count; ++k) {
      const int16_t id = DBROT[first + k];
      const int16_t* u = &DBU[9 * (id - 1)];
      const int det = u[0] * (u[4] * u[8] - u[5] * u[7]) - u[1] * (u[3] * u[8] - u[5] * u[6]) +
                      u[2] * (u[3] * u[7] - u[4] * u[6]);
      if (det <= 0) continue;
      bool seen = false;
      for (int j = 0; j < nkept; ++j) seen = seen || kept[j] == id;
      if (seen) continue;
      if (nkept == kMaxProperRotations ||
          records.size() < static_cast<size_t>(kRotationLength * (nkept + 1))) {
        internal_error(" RECORD ARRAY TOO SMALL IN \"XSYMY\"");
      }
      kept[nkept] = id;
      for (int i = 0; i < 9; ++i) records[kRotationLength * nkept + i] = u[i];
      ++nkept;
    }
    out.nop = nkept;
  } else {
    out.nop = count;
  }
  return out;
}

int32_t genabs(int32_t abstyp, int32_t h, int32_t k, int32_t l) {
  switch (abstyp) {
    case 1:
      return (h + k) % 2;
    case 2:
      return (h + l) % 2;
    case 3:
      return (k + l) % 2;
    case 4:
      return (h + k + l) % 2;
    case 5:
      return (-h + k + l) % 3;
    case 6: {
      const int32_t a = (h + k) % 2;
      // When h + k and h + l are even, k + l is too, so two tests suffice: 1 1 0 passes the first
      // and fails the second.
      return a != 0 ? a : (h + l) % 2;
    }
    default:
      return 0;
  }
}

}  // namespace zirp
