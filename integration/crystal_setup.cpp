// The crystal of one image (see crystal_setup.hpp).
#include "integration/crystal_setup.hpp"

#include <cmath>
#include <span>

#include "lib/reduced_cell.hpp"
#include "lib/symmetry.hpp"

namespace zirp {
namespace {

int32_t nint(float v) { return static_cast<int32_t>(std::lround(v)); }

}  // namespace

Inverse3 reciprocal_basis(const Mat3& basis) { return invers(transposed(basis)); }

Inverse3 real_basis(const Mat3& rbasis) {
  Inverse3 r = invers(rbasis);
  r.b = transposed(r.b);
  return r;
}

bool crystal_setup(const Mat3& basis, int32_t space_group, CrystalSetup& out) {
  // Cell constants of the rows a, b, c of the index matrix.
  const Mat3 rows = transposed(basis);
  Cell cell{};
  if (metric(rows, cell) != 0) return false;
  const Inverse3 r = invers(rows);
  if (!(r.det > 0.0f)) return false;
  out.rbasis = r.b;

  const SpaceGroupSymmetry sym = xsymy(0, cell, std::max(space_group, 1), std::span<int32_t>());
  out.ics = sym.ics;
  out.abstyp = sym.abstyp;
  const OrientedCell oc = urcell(out.ics, out.rbasis);
  if (!(oc.volume > 0.0f)) return false;
  out.u = oc.u;
  out.rcell = oc.cell;

  if (burger(out.abstyp, out.rbasis, out.reduced) != 0) return false;
  const Inverse3 red = invers(out.reduced);
  if (!(red.det > 0.0f)) return false;
  out.reduced_rbasis = red.b;
  for (int i = 0; i < 3; ++i) {
    const Vec3 a = column(basis, i);
    for (int j = 0; j < 3; ++j)
      out.reindex[3 * i + j] = nint(dot(a, column(out.reduced_rbasis, j)));
  }
  return true;
}

std::array<int32_t, 3> image_indices(const CrystalSetup& c, int32_t h, int32_t k, int32_t l) {
  const auto& m = c.reindex;
  return {m[0] * h + m[1] * k + m[2] * l, m[3] * h + m[4] * k + m[5] * l,
          m[6] * h + m[7] * k + m[8] * l};
}

}  // namespace zirp
