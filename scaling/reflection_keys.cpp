// Keys, key-table search and the filling of the key table (see
// reflection_keys.hpp).
//
// The index triples of a 1/d^2 range are visited h = 0, 1, ..., h_max; for
// each h the k values and for each (h, k) the l values that the outer
// sphere allows, leaving out those strictly inside the inner sphere. The
// bounds come from the roots of the quadratic forms (double precision),
// widened by one; each triple is then tested against the limits with its
// single-precision 1/d^2, so that the counts and the keys see the same set.
// Only one member of each Friedel pair is visited: h > 0, or h = 0 and
// k > 0, or h = k = 0 and l >= 1.
#include "scaling/reflection_keys.hpp"

#include <cmath>
#include <cstring>

#include "lib/hash_table.hpp"
#include "lib/symmetry.hpp"
#include "scaling/engine_messages.hpp"

namespace zirp {
namespace {

using D3 = std::array<double, 3>;

D3 column_d(const Mat3& m, int j) { return {m[3 * j], m[3 * j + 1], m[3 * j + 2]}; }

// Integer range lo..hi of x with a x^2 + 2 b x + c <= 0 (a > 0), widened
// by one on each side; empty (lo > hi) when the form stays positive.
void quadratic_range(double a, double b, double c, int64_t& lo, int64_t& hi) {
  double disc = b * b - a * c;
  const double centre = -b / a;
  if (disc < 0.0) {
    // Only a rounding margin can hide a point here; the exact test decides.
    if (disc < -1e-9 * (b * b + std::fabs(a * c))) {
      lo = 1;
      hi = 0;
      return;
    }
    disc = 0.0;
  }
  const double half = std::sqrt(disc) / a;
  lo = static_cast<int64_t>(std::floor(centre - half)) - 1;
  hi = static_cast<int64_t>(std::ceil(centre + half)) + 1;
}

// The largest h with h^2 <= S2MAX / (squared distance of a* from the plane
// of b* and c*); -1 for a degenerate basis or a negative S2MAX.
int64_t h_bound(float s2max, const Mat3& rb) {
  const D3 a = column_d(rb, 0), b = column_d(rb, 1), c = column_d(rb, 2);
  const double bb = dot(b, b), cc = dot(c, c), bc = dot(b, c);
  const double area2 = bb * cc - bc * bc;
  if (!(area2 > 0.0) || !(s2max >= 0.0f)) return -1;
  const double an = dot(a, cross(b, c));
  const double dist2 = an * an / area2;
  if (!(dist2 > 0.0)) return -1;
  return static_cast<int64_t>(std::floor(std::sqrt(static_cast<double>(s2max) / dist2)));
}

// Calls fn(h, k, l, s2) for every visited triple within the limits that
// the centring allows.
template <class Fn>
void for_each_index(float s2min, float s2max, int32_t abstyp, const Mat3& rb, Fn&& fn) {
  const int64_t hmax = h_bound(s2max, rb);
  if (hmax < 0) return;
  const D3 a = column_d(rb, 0), b = column_d(rb, 1), c = column_d(rb, 2);
  const double cc = dot(c, c), bc = dot(b, c);
  const double smax = s2max, smin = s2min;

  // a*, b* with their components along c* removed.
  const double ac = dot(a, c);
  D3 ap{}, bp{};
  for (int i = 0; i < 3; ++i) {
    ap[i] = a[i] - ac / cc * c[i];
    bp[i] = b[i] - bc / cc * c[i];
  }
  const double apap = dot(ap, ap), apbp = dot(ap, bp), bpbp = dot(bp, bp);

  for (int64_t h = 0; h <= hmax; ++h) {
    const double dh = static_cast<double>(h);
    int64_t klo = 0, khi = 0;
    quadratic_range(bpbp, dh * apbp, dh * dh * apap - smax, klo, khi);
    if (h == 0 && klo < 0) klo = 0;
    for (int64_t k = klo; k <= khi; ++k) {
      const double dk = static_cast<double>(k);
      D3 u{};
      for (int i = 0; i < 3; ++i) u[i] = dh * a[i] + dk * b[i];
      const double uc = dot(u, c), uu = dot(u, u);
      int64_t llo = 0, lhi = 0;
      quadratic_range(cc, uc, uu - smax, llo, lhi);
      if (h == 0 && k == 0 && llo < 1) llo = 1;
      // l values at least one step inside the inner sphere are skipped.
      int64_t skip_lo = 1, skip_hi = 0;
      if (smin > 0.0) {
        const double disc = uc * uc - cc * (uu - smin);
        if (disc > 0.0) {
          const double centre = -uc / cc, half = std::sqrt(disc) / cc;
          skip_lo = static_cast<int64_t>(std::ceil(centre - half)) + 1;
          skip_hi = static_cast<int64_t>(std::floor(centre + half)) - 1;
        }
      }
      for (int64_t l = llo; l <= lhi; ++l) {
        if (l >= skip_lo && l <= skip_hi) {
          l = skip_hi;
          continue;
        }
        const auto hi = static_cast<int32_t>(h), ki = static_cast<int32_t>(k),
                   li = static_cast<int32_t>(l);
        if (genabs(abstyp, hi, ki, li) != 0) continue;
        const float s2 = s2_of(rb, hi, ki, li);
        if (s2 < s2min || s2 > s2max) continue;
        fn(hi, ki, li, s2);
      }
    }
  }
}

bool greater3(const Hkl& a, const Hkl& b) {
  if (a[0] != b[0]) return a[0] > b[0];
  if (a[1] != b[1]) return a[1] > b[1];
  return a[2] > b[2];
}

// Inserts `key` with its shell unless present. False when the search is
// exhausted.
bool insert_key(ReflectionKeyTable& t, ReflectionKey key, int8_t shell) {
  const int32_t s = hash64(t.key, t.slot, key);
  if (s == 0) return false;
  int32_t& content = t.slot[static_cast<size_t>(s - 1)];
  if (content > 0) return true;
  const int32_t j = -content;
  content = j;
  t.key[static_cast<size_t>(j - 1)] = key;
  t.shell[static_cast<size_t>(j - 1)] = shell;
  ++t.NKEY;
  return true;
}

}  // namespace

ReflectionKey key64(int32_t flag, int32_t h, int32_t k, int32_t l, int32_t w) {
  const int16_t words[4] = {static_cast<int16_t>(h), static_cast<int16_t>(k),
                            static_cast<int16_t>(l), static_cast<int16_t>(w)};
  int16_t mem[4];
  for (int i = 0; i < 4; ++i) mem[i] = (flag & 1) != 0 ? words[3 - i] : words[i];
  ReflectionKey key = 0;
  std::memcpy(&key, mem, sizeof key);
  return key;
}

std::array<int32_t, 4> key_words(int32_t flag, ReflectionKey key) {
  int16_t mem[4];
  std::memcpy(mem, &key, sizeof key);
  std::array<int32_t, 4> w{};
  for (int i = 0; i < 4; ++i) w[i] = (flag & 1) != 0 ? mem[3 - i] : mem[i];
  return w;
}

int32_t endorder() {
  constexpr ReflectionKey pattern = 0x0123456789ABCDEF;
  const auto w = [](int32_t v) { return static_cast<int32_t>(static_cast<int16_t>(v)); };
  int32_t flag = -1;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (key64(flag, w(0x0123), w(0x4567), w(0x89AB), w(0xCDEF)) == pattern) return flag;
    flag = ~flag;
  }
  engine_error("ENDORDER: CANNOT DETERMINE ENDIAN TYPE");
}

int32_t hash64(std::span<const ReflectionKey> keys, std::span<const int32_t> slots, ReflectionKey key) {
  const int64_t n = static_cast<int64_t>(slots.size());
  if (n < 1) return 0;
  int64_t b = key % n;
  if (b < 0) b += n;
  for (int64_t step = 1; step < n; step += 2) {
    const int32_t c = slots[static_cast<size_t>(b)];
    if (c < 0) return static_cast<int32_t>(b + 1);
    if (c == 0) engine_stop({" !!! ASSERT ERROR IN SUBROUTINE \"HASH64\""});
    if (keys[static_cast<size_t>(c - 1)] == key) return static_cast<int32_t>(b + 1);
    b += step;
    while (b >= n) b -= n;
  }
  return 0;
}

int32_t rehash64(int32_t n, std::span<const ReflectionKey> keys, std::span<int32_t> slots) {
  if (n < 1) return 0;
  const std::span<int32_t> table = slots.first(static_cast<size_t>(n));
  for (int32_t& s : table) s = -1;
  int32_t count = 0;
  for (int32_t k = 1; k <= n; ++k) {
    const ReflectionKey key = keys[static_cast<size_t>(k - 1)];
    if (key < 0) engine_stop({" ASSERT ERROR 1 IN SUBROUTINE REHASH64"});
    if (key == 0) continue;
    const int32_t s = hash64(keys.first(static_cast<size_t>(n)), table, key);
    if (s == 0) {
      if (2 * count < n) engine_stop({" ASSERT ERROR 2 IN SUBROUTINE REHASH64"});
      return n + 1;
    }
    if (table[static_cast<size_t>(s - 1)] > 0) engine_stop({" ASSERT ERROR 3 IN SUBROUTINE REHASH64"});
    table[static_cast<size_t>(s - 1)] = k;
    ++count;
  }
  // Link the empty key positions to the free slots, both ascending.
  int32_t next = 0;
  for (int32_t i = 1; i <= n; ++i) {
    if (keys[static_cast<size_t>(i - 1)] != 0) continue;
    while (next < n && table[static_cast<size_t>(next)] > 0) ++next;
    if (next >= n) engine_stop({" ASSERT ERROR 4 IN SUBROUTINE REHASH64"});
    table[static_cast<size_t>(next++)] = -i;
  }
  return count;
}

UniqueReflections nuhkl(float s2min, float s2max, int32_t abstyp, const SymmetryOperators& ops,
                        const Mat3& rb) {
  UniqueReflections u;
  u.NCENTRIC = 0;
  const Vec3 b = column(rb, 1), c = column(rb, 2);
  const float bc = dot(b, c);
  if (dot(b, b) * dot(c, c) - bc * bc <= 0.0f || s2min < 0.0f) return u;
  u.NUNIQUE = 0;
  if (s2min > s2max) return u;
  for_each_index(s2min, s2max, abstyp, rb, [&](int32_t h, int32_t k, int32_t l, float) {
    const Hkl hkl{h, k, l};
    bool centric = false;
    for (int32_t m = 1; m <= ops.nop; ++m) {
      const Hkl t = index_times(ops.op(m), hkl);
      const Hkl minus{-t[0], -t[1], -t[2]};
      if (greater3(t, hkl) || greater3(minus, hkl)) return;
      if (minus == hkl) centric = true;
    }
    ++u.NUNIQUE;
    if (centric) ++u.NCENTRIC;
  });
  return u;
}

int32_t key_table_size(const UniqueReflections& u) {
  const int64_t n0 = 4 * static_cast<int64_t>(u.NUNIQUE) - 2 * static_cast<int64_t>(u.NCENTRIC) + 1;
  if (n0 > 2'000'000'000) return -1;
  return prime(static_cast<int32_t>(n0));
}

void defkeys(float s2min, float s2max, int32_t abstyp, const SymmetryOperators& ops,
             const Mat3& rb, ReflectionKeyTable& t) {
  const size_t n = static_cast<size_t>(t.NSLOT > 0 ? t.NSLOT : 0);
  t.NKEY = -1;
  t.S2MIN = s2min;
  t.S2MAX = s2max;
  t.slot.assign(n, 0);
  t.key.assign(n, 0);
  t.shell.assign(n, 0);
  for (auto& row : t.IPOP) row.fill(0);
  for (size_t j = 0; j < n; ++j) t.slot[j] = -static_cast<int32_t>(j + 1);

  const Vec3 b = column(rb, 1), c = column(rb, 2);
  const float bc = dot(b, c);
  if (dot(b, b) * dot(c, c) - bc * bc <= 0.0f || s2min <= 0.0f || s2max <= s2min || n == 0 ||
      h_bound(s2max, rb) < 1)
    return;
  const float width = (s2max - s2min) / static_cast<float>(kResolutionShells);
  t.NKEY = 0;
  for_each_index(s2min, s2max, abstyp, rb, [&](int32_t h, int32_t k, int32_t l,
                                                                    float s2) {
    int8_t shell = 0;
    for (int32_t j = 1; j <= kResolutionShells; ++j) {
      if (s2 - s2min <= static_cast<float>(j) * width) {
        shell = static_cast<int8_t>(j);
        break;
      }
    }
    if (shell == 0) return;
    for (const Hkl& x : {Hkl{h, k, l}, Hkl{-h, -k, -l}}) {
      const Hklw r = usym(ops, x);
      if (!insert_key(t, key64(t.flag, r[0], r[1], r[2], r[3]), shell))
        engine_error("HASH-TABLE OVERFLOW IN \"DEFKEYS\" ");
    }
  });
  for (size_t j = 0; j < n; ++j) {
    if (t.shell[j] <= 0) continue;
    const int32_t w = key_words(t.flag, t.key[j])[3];
    if (w < -1 || w > 1) engine_error("ASSERT ERROR in \"DEFKEYS\" ");
    ++t.IPOP[static_cast<size_t>(w + 1)][static_cast<size_t>(t.shell[j] - 1)];
  }
}

}  // namespace zirp
