// The 44 lattice characters and their rating (niggli), single precision.
//
// For a reduced basis r1, r2, r3 (rows), every combination i r1 + j r2 + k r3
// with i, j, k in -1..1 no longer than 1.2 C0 is a candidate; every triple of
// candidates p, q, r with squared lengths within 20 % of A0, B0, C0 and a
// coefficient determinant of +1 gives a metric A..F, on which the measure of
// each character (a sum of positive deviations from its conditions and from
// the reduced-cell conditions of its type) is evaluated. The smallest
// measure per character wins; a later triple wins a tie.
#include "lib/lattice_characters.hpp"

#include <cfloat>
#include <cmath>
#include <utility>

namespace zirp {

// Positions of the table: lattice-character number, Bravais symbol and the
// transformation to the conventional cell (rows).
const std::array<int32_t, kLatticeCharacters> LATCH0 = {
    1,  2,  3,  5,  4,  6,  7,  8,  9,  10, 11, 12, 13, 15, 16, 14, 17, 18, 19, 20, 21, 22,
    23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 40, 35, 36, 33, 38, 34, 42, 41, 37, 39, 43, 44};

// Entries follow the order of LATCH0, not the lattice-character number: index 3 belongs to
// character 5 and index 4 to character 4. LATCH0, BRAVT, TCB and the measures m[] share this
// index, so a reordering of one must be made in all four.
const std::array<std::array<char, 2>, kLatticeCharacters> BRAVT = {{
    {'c', 'F'}, {'h', 'R'}, {'c', 'P'}, {'c', 'I'}, {'h', 'R'}, {'t', 'I'}, {'t', 'I'},
    {'o', 'I'}, {'h', 'R'}, {'m', 'C'}, {'t', 'P'}, {'h', 'P'}, {'o', 'C'}, {'t', 'I'},
    {'o', 'F'}, {'m', 'C'}, {'m', 'C'}, {'t', 'I'}, {'o', 'I'}, {'m', 'C'}, {'t', 'P'},
    {'h', 'P'}, {'o', 'C'}, {'h', 'R'}, {'m', 'C'}, {'o', 'F'}, {'m', 'C'}, {'m', 'C'},
    {'m', 'C'}, {'m', 'C'}, {'a', 'P'}, {'o', 'P'}, {'o', 'C'}, {'m', 'P'}, {'o', 'C'},
    {'m', 'P'}, {'o', 'C'}, {'m', 'P'}, {'o', 'I'}, {'m', 'C'}, {'m', 'C'}, {'m', 'C'},
    {'m', 'I'}, {'a', 'P'},
}};

// The determinant of a matrix is the volume ratio of conventional to reduced cell. For 13 oC the
// rows give a + b, b - a and c, with determinant 2, the two lattice points of a C-centred cell;
// for 1 cF it is 4.
const std::array<std::array<int32_t, 9>, kLatticeCharacters> TCB = {{
    {1, -1, 1, 1, 1, -1, -1, 1, 1},      // 1 cF
    {1, -1, 0, -1, 0, 1, -1, -1, -1},    // 2 hR
    {1, 0, 0, 0, 1, 0, 0, 0, 1},         // 3 cP
    {1, 0, 1, 1, 1, 0, 0, 1, 1},         // 5 cI
    {1, -1, 0, -1, 0, 1, -1, -1, -1},    // 4 hR
    {0, 1, 1, 1, 0, 1, 1, 1, 0},         // 6 tI
    {1, 0, 1, 1, 1, 0, 0, 1, 1},         // 7 tI
    {-1, -1, 0, -1, 0, -1, 0, -1, -1},   // 8 oI
    {1, 0, 0, -1, 1, 0, -1, -1, 3},      // 9 hR
    {1, 1, 0, 1, -1, 0, 0, 0, -1},       // 10 mC
    {1, 0, 0, 0, 1, 0, 0, 0, 1},         // 11 tP
    {1, 0, 0, 0, 1, 0, 0, 0, 1},         // 12 hP
    {1, 1, 0, -1, 1, 0, 0, 0, 1},        // 13 oC
    {1, 0, 0, 0, 1, 0, 1, 1, 2},         // 15 tI
    {-1, -1, 0, 1, -1, 0, 1, 1, 2},      // 16 oF
    {1, 1, 0, -1, 1, 0, 0, 0, 1},        // 14 mC
    {1, -1, 0, 1, 1, 0, -1, 0, -1},      // 17 mC
    {0, -1, 1, 1, -1, -1, 1, 0, 0},      // 18 tI
    {-1, 0, 0, 0, -1, 1, -1, 1, 1},      // 19 oI
    {0, 1, 1, 0, 1, -1, -1, 0, 0},       // 20 mC
    {0, 1, 0, 0, 0, 1, 1, 0, 0},         // 21 tP
    {0, 1, 0, 0, 0, 1, 1, 0, 0},         // 22 hP
    {0, 1, 1, 0, -1, 1, 1, 0, 0},        // 23 oC
    {1, 2, 1, 0, -1, 1, 1, 0, 0},        // 24 hR
    {0, 1, 1, 0, -1, 1, 1, 0, 0},        // 25 mC
    {1, 0, 0, -1, 2, 0, -1, 0, 2},       // 26 oF
    {-1, 2, 0, -1, 0, 0, 0, -1, 1},      // 27 mC
    {-1, 0, 0, -1, 0, 2, 0, 1, 0},       // 28 mC
    {1, 0, 0, 1, -2, 0, 0, 0, -1},       // 29 mC
    {0, 1, 0, 0, 1, -2, -1, 0, 0},       // 30 mC
    {1, 0, 0, 0, 1, 0, 0, 0, 1},         // 31 aP
    {1, 0, 0, 0, 1, 0, 0, 0, 1},         // 32 oP
    {0, -1, 0, 0, 1, 2, -1, 0, 0},       // 40 oC
    {0, -1, 0, -1, 0, 0, 0, 0, -1},      // 35 mP
    {1, 0, 0, -1, 0, -2, 0, 1, 0},       // 36 oC
    {1, 0, 0, 0, 1, 0, 0, 0, 1},         // 33 mP
    {-1, 0, 0, 1, 2, 0, 0, 0, -1},       // 38 oC
    {-1, 0, 0, 0, 0, -1, 0, -1, 0},      // 34 mP
    {-1, 0, 0, 0, -1, 0, 1, 1, 2},       // 42 oI
    {0, -1, -2, 0, -1, 0, -1, 0, 0},     // 41 mC
    {1, 0, 2, 1, 0, 0, 0, 1, 0},         // 37 mC
    {-1, -2, 0, -1, 0, 0, 0, 0, -1},     // 39 mC
    {-1, 0, 0, -1, -1, -2, 0, -1, 0},    // 43 mI
    {1, 0, 0, 0, 1, 0, 0, 0, 1},         // 44 aP
}};

int32_t idet(int32_t abstyp) {
  static constexpr std::array<int32_t, 7> kPoints = {1, 2, 2, 2, 2, 3, 4};
  // The range test runs before the index is used, so -1 or 7 yields 1 without touching the table.
  return abstyp >= 0 && abstyp <= 6 ? kPoints[abstyp] : 1;
}

namespace {

// One-sided penalty for a condition written as x <= 0: it costs nothing while the condition holds
// and grows linearly with the violation.
float pos(float x) { return x > 0.0f ? x : 0.0f; }

// The measures of the 44 table positions for the metric A..F.
void measures(float A, float B, float C, float D, float E, float F,
              std::array<float, kLatticeCharacters>& m) {
  const float aD = std::fabs(D), aE = std::fabs(E), aF = std::fabs(F);
  // Conditions common to both types of reduced cell: A <= B <= C, 2|D| <= B, 2|E| <= A and 2|F| <=
  // A.
  const float p0 = pos(A - B) + pos(B - C) + pos(2.0f * aD - B) + pos(2.0f * aE - A) +
                   pos(2.0f * aF - A);
  const float pi = p0 + pos(-D) + pos(-E) + pos(-F);
  const float pii = p0 + pos(2.0f * (aD + aE + aF) - A - B) + pos(D) + pos(E) + pos(F);
  // Zero when 2|D + E + F| = A + B, the limiting case of the type II sum condition; g adds a cost
  // when A exceeds 2|E| + |F|.
  const float s = std::fabs(2.0f * std::fabs(D + E + F) - A - B);
  const float g = pos(A - 2.0f * aE - aF);
  const float ab = std::fabs(A - B), bc = std::fabs(B - C);
  const float de = std::fabs(D - E), ef = std::fabs(E - F);
  const float a2 = A / 2.0f, a3 = A / 3.0f, a4 = A / 4.0f, b2 = B / 2.0f;
  // Measure of character 8, which characters 6 and 7 tighten by one more equality each (D = E or E
  // = F).
  const float m8 = pii + ab + bc + s + g + pos(aD - aE) + pos(aE - aF);

  // Equalities enter as absolute differences and inequalities through pos, so 0 means that all
  // conditions are met. Several positions can reach 0 together: A = B = C = 2 with D = E = F = 1
  // gives 0 here, but also for m[1], m[8] and m[30]. The measure alone therefore does not pick the
  // most symmetric character.
  m[0] = pi + ab + bc + de + ef + std::fabs(D - a2);
  m[1] = pi + ab + bc + de + ef;
  m[2] = pii + ab + bc + de + ef + aD;
  m[3] = pii + ab + bc + de + ef + std::fabs(D + a3);
  m[4] = pii + ab + bc + de + ef;
  m[5] = m8 + de;
  m[6] = m8 + ef;
  m[7] = m8;
  m[8] = pi + ab + std::fabs(D - a2) + std::fabs(E - a2) + std::fabs(F - a2) + pos(F - 2.0f * D);
  m[9] = pi + ab + de;
  m[10] = pii + ab + aD + aE + aF;
  m[11] = pii + ab + aD + aE + std::fabs(F + a2);
  m[12] = pii + ab + aD + aE;
  m[13] = pii + ab + aF + std::fabs(E + a2) + std::fabs(D + a2);
  m[14] = pii + ab + de + s + g + pos(aD - aE);
  m[15] = pii + ab + de;
  m[16] = pii + ab + s + g + pos(aD - aE);
  m[17] = pi + bc + std::fabs(D - a4) + std::fabs(E - a2) + std::fabs(F - a2) + pos(F - 2.0f * D);
  m[18] = pi + bc + std::fabs(E - a2) + std::fabs(F - a2) + pos(F - 2.0f * D);
  m[19] = pi + bc + ef;
  m[20] = pii + bc + aD + aE + aF;
  m[21] = pii + bc + aE + aF + std::fabs(D + b2);
  m[22] = pii + bc + aE + aF;
  m[23] = pii + bc + ef + std::fabs(E + a3) + s;
  m[24] = pii + bc + ef;
  m[25] = pi + std::fabs(D - a4) + std::fabs(E - a2) + std::fabs(F - a2) + pos(F - 2.0f * D);
  m[26] = pi + std::fabs(E - a2) + std::fabs(F - a2) + pos(F - 2.0f * D);
  m[27] = pi + std::fabs(D - F / 2.0f) + std::fabs(E - a2);
  m[28] = pi + std::fabs(D - E / 2.0f) + std::fabs(F - a2);
  m[29] = pi + std::fabs(D - b2) + std::fabs(E - F / 2.0f);
  m[30] = pi;
  m[31] = pii + aD + aE + aF;
  m[32] = pii + aE + aF + std::fabs(D + b2);
  m[33] = pii + aE + aF;
  m[34] = pii + aD + aF + std::fabs(E + a2);
  m[35] = pii + aD + aF;
  m[36] = pii + aD + aE + std::fabs(F + a2);
  m[37] = pii + aD + aE;
  m[38] = pii + aF + std::fabs(D + b2) + std::fabs(E + a2);
  m[39] = pii + aF + std::fabs(D + b2);
  m[40] = pii + aF + std::fabs(E + a2);
  m[41] = pii + aE + std::fabs(F + a2);
  m[42] = pii + s + std::fabs(std::fabs(2.0f * D + F) - B) + g;
  m[43] = pii;
}

// A short lattice vector with its squared length. The integer coefficients c on the input rows are
// kept beside it so that determinants and transformations are formed exactly, free of rounding.
struct Candidate {
  float v[3];
  float len2;
  int32_t c[3];
};

float dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

int32_t niggli(const Mat3& br, LatticeCharacterFits& fits) {
  std::array<float, kLatticeCharacters> best;
  // Filled before the determinant test so that the early return still leaves numbers and symbols
  // in place and nothing from an earlier call.
  for (int n = 0; n < kLatticeCharacters; ++n) {
    fits[n] = LatticeCharacterFit{};
    fits[n].latch = LATCH0[n];
    fits[n].bravt = BRAVT[n];
    best[n] = FLT_MAX;
  }
  // Also catches a basis with a non-finite element.
  if (!(invers(br).det >= 0.1f)) return -1;

  float r[3][3];
  for (int i = 0; i < 3; ++i) {
    // Element (i, j) of br lies at i + 3 j; the copy makes each basis vector contiguous, as dot
    // needs.
    for (int j = 0; j < 3; ++j) r[i][j] = br[i + 3 * j];
  }
  const float l0 = dot(r[0], r[0]), l1 = dot(r[1], r[1]), l2 = dot(r[2], r[2]);
  const float a0 = std::fmin(l0, std::fmin(l1, l2));
  const float c0 = std::fmax(l0, std::fmax(l1, l2));
  // The middle squared length, found without sorting: 4, 9 and 16 give 576 / 64 = 9. The input
  // rows may thus come in any order of length.
  const float b0 = l0 * l1 * l2 / (a0 * c0);

  // Three values for each of i, j and k, less the zero vector, give 27 - 1 = 26 entries at most.
  std::array<Candidate, 26> cand;
  int ncand = 0;
  for (int i = -1; i <= 1; ++i) {
    for (int j = -1; j <= 1; ++j) {
      for (int k = -1; k <= 1; ++k) {
        if (i == 0 && j == 0 && k == 0) continue;
        Candidate c;
        for (int x = 0; x < 3; ++x) {
          c.v[x] = static_cast<float>(i) * r[0][x] + static_cast<float>(j) * r[1][x] +
                   static_cast<float>(k) * r[2][x];
        }
        c.len2 = dot(c.v, c.v);
        // This is the upper end of the widest window tested below, so no usable vector is lost.
        // The negated comparison also drops a NaN length.
        if (!(c.len2 <= 1.2f * c0)) continue;
        c.c[0] = i;
        c.c[1] = j;
        c.c[2] = k;
        int at = ncand++;
        cand[at] = c;
        // Insertion keeps the list in ascending length, with equal lengths in order of generation.
        // That order fixes which triple comes last and so wins a tie.
        while (at > 0 && cand[at].len2 < cand[at - 1].len2) {
          std::swap(cand[at], cand[at - 1]);
          --at;
        }
      }
    }
  }

  std::array<float, kLatticeCharacters> m;
  for (int ip = 0; ip < ncand; ++ip) {
    const Candidate& p = cand[ip];
    if (!(std::fabs(p.len2 - a0) <= 0.2f * a0)) continue;
    for (int iq = 0; iq < ncand; ++iq) {
      const Candidate& q = cand[iq];
      if (!(std::fabs(q.len2 - b0) <= 0.2f * b0)) continue;
      // Cross product of the coefficients of p and q; its dot product with those of s is the
      // triple's determinant. It is zero for q = p or q = -p, which no third vector can complete.
      const int32_t x0 = p.c[1] * q.c[2] - p.c[2] * q.c[1];
      const int32_t x1 = p.c[2] * q.c[0] - p.c[0] * q.c[2];
      const int32_t x2 = p.c[0] * q.c[1] - p.c[1] * q.c[0];
      if (x0 == 0 && x1 == 0 && x2 == 0) continue;
      for (int ir = 0; ir < ncand; ++ir) {
        const Candidate& s = cand[ir];
        if (!(std::fabs(s.len2 - c0) <= 0.2f * c0)) continue;
        // A determinant of +1 means that the triple spans the same lattice with the same
        // handedness; 2 would give a sublattice and -1 a mirrored basis.
        if (x0 * s.c[0] + x1 * s.c[1] + x2 * s.c[2] != 1) continue;
        measures(p.len2, q.len2, s.len2, dot(q.v, s.v), dot(p.v, s.v), dot(p.v, q.v), m);
        const int32_t* rows[3] = {p.c, q.c, s.c};
        for (int n = 0; n < kLatticeCharacters; ++n) {
          if (!(m[n] <= best[n])) continue;
          best[n] = m[n];
          const auto& t = TCB[n];
          for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) {
              // The table row refers to p, q, s, so it is multiplied by their coefficients to
              // refer to the input basis. With p = r2, q = -r1, s = r3, the row 1 1 0 becomes -1 1
              // 0.
              fits[n].tcb[4 * row + col] = t[3 * row] * rows[0][col] +
                                           t[3 * row + 1] * rows[1][col] +
                                           t[3 * row + 2] * rows[2][col];
            }
            fits[n].tcb[4 * row + 3] = 0;
          }
        }
      }
    }
  }

  for (int n = 0; n < kLatticeCharacters; ++n) {
    LatticeCharacterFit& f = fits[n];
    // For a0 = 25 a measure of 1 gives 100 / 5 = 20. The cap also turns an untouched FLT_MAX,
    // which overflows here, into 999.
    f.quality = std::fmin(999.0f, 100.0f * best[n] / (0.2f * a0));
    // Conventional vectors u_m = sum_n T(m, n) r_n, as rows.
    Mat3 u{};
    for (int row = 0; row < 3; ++row) {
      for (int x = 0; x < 3; ++x) {
        u[row + 3 * x] = static_cast<float>(f.tcb[4 * row]) * r[0][x] +
                         static_cast<float>(f.tcb[4 * row + 1]) * r[1][x] +
                         static_cast<float>(f.tcb[4 * row + 2]) * r[2][x];
      }
    }
    Cell cell;
    // The cell is taken over only on success; otherwise the zeros set at the start remain.
    if (metric(u, cell) == 0) f.cell = cell;
  }
  // Success says only that the basis could be rated; how well a character fits must be read from
  // its quality.
  return 0;
}

}  // namespace zirp
