// Index origin (see index_origin.hpp).
#include "indexing/index_origin.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "lib/edit_format.hpp"
#include "lib/ewald_rotation.hpp"
#include "lib/fatal.hpp"
#include "lib/unit_cell.hpp"

namespace zirp {
namespace {

// Finds the common shift of the triples by two successive criteria. orghkl first ranks all 125
// small shifts by their rotation angle alone, which needs no spots, and keeps a short list in
// rows. It then scores that list against the spot vectors, sorts it, and applies row 0 to hkl. The
// scoring must finish before hkl is changed, because each row is measured from the unshifted
// triples.
constexpr int kRows = 5;

struct OriginRow {
  std::array<int, 3> delta{};
  float tau = 0.0f;  // |tau|, degrees
  Vec3 s0b{};
  float rms = 0.0f;  // degrees
};

Vec3 lattice_vector(const Mat3& b, int64_t h, int64_t k, int64_t l) {
  return matvec(b, Vec3{static_cast<float>(h), static_cast<float>(k), static_cast<float>(l)});
}

const fmt::Format& header_format() {
  static const fmt::Format f(
      "(/,' ***** DETERMINATION OF THE INDEX ORIGIN OF REFLECTIONS *****',/,"
      "' The index origin is derived from',I8,' observed reflections.',/,"
      "' The chosen indexing alternative is marked by * and minimizes ',/,"
      "' RMSZ     r.m.s. angular deviation (degrees) of observed spots',/,"
      "'           from Ewald sphere',/,"
      "' TAU      deviation (degrees) of alternative from Ewald sphere',/,"
      "' X,Y,Z    alternative incident beam wave vector',/,/,"
      "'    INDEX_      RMSZ    TAU       X        Y        Z',/,'    ORIGIN')");
  return f;
}

const fmt::Format& row_format() {
  static const fmt::Format f("(A2,3I3,F9.2,F8.2,3F9.4)");
  return f;
}

}  // namespace

Vec3 orghkl(std::string& listing, const Mat3& b, const Vec3& s0, std::span<const Vec3> v,
            std::span<Hkl> hkl) {
  const size_t n = v.size();
  if (hkl.size() < n) internal_error(" ARRAY SIZES DO NOT MATCH IN \"ORGHKL\"");
  // Leaves before anything is appended, so a refusal also leaves the listing unchanged.
  if (n == 0 || !(dot(s0, s0) > 0.0f) || !(invers(b).det > 0.0f)) return s0;

  // The five shifts nearest to the Ewald sphere.
  std::array<OriginRow, kRows> rows{};
  int nrows = 0;
  for (int dl = -2; dl <= 2; ++dl)
    for (int dk = -2; dk <= 2; ++dk)
      for (int dh = -2; dh <= 2; ++dh) {
        const LaueSolution e = laueqn(s0, lattice_vector(b, dh, dk, dl));
        const float tau = std::fabs(e.phi);
        // Written as a negated test so that an angle that is not a number is skipped too.
        if (!(tau <= 180.0f)) continue;
        const OriginRow row{{dh, dk, dl}, tau, e.s, 0.0f};
        if (nrows < kRows) {
          rows[nrows++] = row;
          continue;
        }
        // Once the list is full, a new shift replaces the row with the largest tau, and only if
        // its own is smaller; the rows are in no particular order until the sort below.
        int worst = 0;
        for (int r = 1; r < kRows; ++r)
          if (rows[r].tau > rows[worst].tau) worst = r;
        if (tau < rows[worst].tau) rows[worst] = row;
      }

  // Angular deviation of the spots under each shift.
  int32_t j = 0;
  for (size_t i = 0; i < n; ++i)
    if (!is_zero(hkl[i])) ++j;
  for (int r = 0; r < nrows; ++r) {
    float sum = 0.0f;
    for (size_t i = 0; i < n; ++i) {
      if (is_zero(hkl[i])) continue;
      const auto& d = rows[r].delta;
      const Vec3 g = lattice_vector(b, hkl[i][0] - d[0], hkl[i][1] - d[1], hkl[i][2] - d[2]);
      const float g2 = dot(g, g);
      // A triple equal to the shift gives a zero vector and no angle; it adds nothing to the sum
      // but stays in the count j.
      if (!(g2 > 0.0f)) continue;
      const Vec3 dv{v[i][0] - g[0], v[i][1] - g[1], v[i][2] - g[2]};
      // The squared ratio of deviation to length approximates a squared angle in radians: 0.01
      // against 0.5 is 0.02, or about 1.15 degrees.
      sum += dot(dv, dv) / g2;
    }
    // For j = 0 this avoids dividing by zero.
    if (j > 1) sum /= static_cast<float>(j);
    rows[r].rms = std::sqrt(sum) * kDegreesPerRadian;
  }
  for (int k = 0; k < nrows; ++k)
    for (int l = k + 1; l < nrows; ++l)
      if (rows[l].rms < rows[k].rms) std::swap(rows[k], rows[l]);

  // The first row is the origin.
  const auto& d = rows[0].delta;
  for (size_t i = 0; i < n; ++i) {
    if (is_zero(hkl[i])) continue;
    // With a shift of (1, 0, -1) the triple (3, -1, 4) becomes (2, -1, 5). A triple equal to the
    // shift becomes (0, 0, 0) and then reads as not indexed.
    const std::optional<Hkl> h = to_hkl(int64_t{hkl[i][0]} - d[0], int64_t{hkl[i][1]} - d[1],
                                        int64_t{hkl[i][2]} - d[2]);
    hkl[i] = h ? *h : Hkl{0, 0, 0};
  }

  listing += header_format()(j);
  listing += '\n';
  for (int r = 0; r < nrows; ++r) {
    // The argument order must follow both row_format and the header columns, with RMSZ before TAU.
    listing += row_format()(r == 0 ? " *" : "  ", rows[r].delta, rows[r].rms, rows[r].tau,
                            rows[r].s0b);
    listing += '\n';
  }
  return rows[0].s0b;
}

}  // namespace zirp
