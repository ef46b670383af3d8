// Representatives, absences, centric restrictions and inverse operators of
// Miller indices under a space group's operators (see index_symmetry.hpp).
#include "scaling/index_symmetry.hpp"

#include "lib/edit_format.hpp"
#include "scaling/engine_messages.hpp"
#include "lib/symmetry.hpp"

namespace zirp {
namespace {

// Four-component lexicographic order: is a greater than b?
bool greater4(const Hklw& a, const Hklw& b) {
  for (int i = 0; i < 4; ++i) {
    if (a[i] != b[i]) return a[i] > b[i];
  }
  return false;
}

Hkl negated(const Hkl& h) { return {-h[0], -h[1], -h[2]}; }

// The largest of (h, k, l, 1) and every (-H.R, -m), (H.R, m) in this order;
// `absent` reports an operator that keeps H with a phase shift.
Hklw largest_image(const SymmetryOperators& s, const Hkl& h, bool& absent) {
  // Strict comparison over all four components: among images with equal indices the highest signed
  // operator number wins, so a direct image beats an inverted one. If operator 2 turns (1,0,0)
  // into (-1,0,0), its inverted image (1,0,0,-2) does not replace (1,0,0,1).
  Hklw best{h[0], h[1], h[2], 1};
  absent = false;
  for (int32_t m = 1; m <= s.nop; ++m) {
    const int32_t* op = s.op(m);
    const Hkl t = index_times(op, h);
    // Translations are in twelfths, so a multiple of 12 is a whole turn. A shift of 6 on an
    // unchanged index means the reflection is absent.
    if (t == h && phase_number(op, h) % 12 != 0) absent = true;
    const Hklw minus{-t[0], -t[1], -t[2], -m};
    if (greater4(minus, best)) best = minus;
    const Hklw plus{t[0], t[1], t[2], m};
    if (greater4(plus, best)) best = plus;
  }
  return best;
}

}  // namespace

Hklw usym(const SymmetryOperators& s, const Hkl& h) {
  bool absent = false;
  Hklw best = largest_image(s, h, absent);
  // Reduces the operator number to a Friedel sign, or to 0 for an absence.
  const int32_t g = absent ? 0 : 1;
  best[3] = best[3] < 0 ? -g : g;
  return best;
}

Hklw iasym(const SymmetryOperators& s, const Hkl& h) {
  bool absent = false;
  // The absence flag is dropped; the signed operator number is kept, as resthkl needs it.
  return largest_image(s, h, absent);
}

std::vector<int32_t> mlinv(const SymmetryOperators& s) {
  const std::string_view message = "ASSERT VIOLATION IN \"MLINV\"";
  if (s.nop < 1 || s.nop > kMaxSymmetryOperators) engine_error(message);
  // Operator numbers are 1-based, so 0 means not found yet and also ends the inner search.
  std::vector<int32_t> inverse(static_cast<size_t>(s.nop), 0);
  for (int32_t i = 1; i <= s.nop; ++i) {
    const int32_t* a = s.op(i);
    for (int32_t j = 1; j <= s.nop && inverse[i - 1] == 0; ++j) {
      const int32_t* b = s.op(j);
      bool ok = true;
      for (int r = 0; r < 3 && ok; ++r) {
        // The product a.b must have a unit rotation and a translation of whole cells. A twofold
        // screw with shift 6 is its own inverse, since 6 + 6 = 12.
        int32_t shift = a[4 * r + 3];
        for (int c = 0; c < 3; ++c) {
          int32_t e = 0;
          for (int k = 0; k < 3; ++k) e += a[4 * r + k] * b[4 * k + c];
          ok = ok && e == (r == c ? 1 : 0);
          shift += a[4 * r + c] * b[4 * c + 3];
        }
        ok = ok && shift % 12 == 0;
      }
      if (ok) inverse[i - 1] = j;
    }
    if (inverse[i - 1] == 0) engine_error(message);
  }
  return inverse;
}

Hkl resthkl(const SymmetryOperators& s, std::span<const int32_t> inverse, const Hklw& rep) {
  const int32_t m = rep[3] < 0 ? -rep[3] : rep[3];
  if (m < 1 || m > s.nop || static_cast<size_t>(m) > inverse.size())
    engine_error("ASSERT VIOLATION IN \"RESTHKL\"");
  // The inversion was applied last, so it is undone first, before the inverse operator.
  const int32_t sign = rep[3] < 0 ? -1 : 1;
  const Hkl h{sign * rep[0], sign * rep[1], sign * rep[2]};
  return index_times(s.op(inverse[static_cast<size_t>(m - 1)]), h);
}

int32_t sysabs(const SymmetryOperators& s, const Hkl& h) {
  int32_t n = 0;
  for (int32_t m = 1; m <= s.nop; ++m) {
    const int32_t* op = s.op(m);
    if (index_times(op, h) != h) continue;
    if (phase_number(op, h) % 12 != 0) return -1;
    // Counts the operators that leave the index unchanged without a phase shift.
    ++n;
  }
  return n;
}

int32_t hkltyp(const SymmetryOperators& s, const Hkl& h) {
  int32_t f = 0;
  const Hkl minus = negated(h);
  for (int32_t m = 1; m <= s.nop; ++m) {
    const int32_t* op = s.op(m);
    const Hkl t = index_times(op, h);
    const int32_t p = phase_number(op, h) % 12;
    if (t == h && p != 0) return -1;
    if (t == minus) {
      // The allowed phase in degrees is half the shift, 15 per twelfth. A result of 0 or less is
      // raised by 180, leaving 0 to mean unrestricted: p = 0 gives 180, p = -6 gives 90. The loop
      // goes on, as a later operator may still show an absence.
      f = 15 * p;
      if (f <= 0) f += 180;
    }
  }
  return f;
}

std::vector<std::string> sympri(int32_t space_group, const SymmetryOperators& s) {
  std::vector<std::string> out;
  out.push_back(fmt::format("(' *****',I3,' EQUIVALENT POSITIONS IN SPACE GROUP #',I3,' *****')",
                            s.nop, space_group));
  out.push_back("");
  out.push_back("    If x',y',z' is an equivalent position to x,y,z, then");
  out.push_back("        x'=x*ML(1)+y*ML( 2)+z*ML( 3)+ML( 4)/12.0");
  out.push_back("        y'=x*ML(5)+y*ML( 6)+z*ML( 7)+ML( 8)/12.0");
  out.push_back("        z'=x*ML(9)+y*ML(10)+z*ML(11)+ML(12)/12.0");
  out.push_back("");
  out.push_back("    #    1  2  3  4    5  6  7  8    9 10 11 12 ");
  // An invalid group number yields the heading without rows.
  if (s.nop > 0 && space_group >= 1 && space_group <= 230) {
    const fmt::Format row("(I5,3(2X,4I3))");
    for (int32_t m = 1; m <= s.nop; ++m) {
      out.push_back(row(m, std::span<const int32_t>(s.op(m), 12)));
    }
  }
  return out;
}

}  // namespace zirp
