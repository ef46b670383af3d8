// The ten sorting routines as policies of the shared quicksort scheme: each
// policy says how a key is read, how two keys compare (with the tie rule
// where the routine has one) and what moves in an exchange.
//
// Real keys use a total order with NaN after every number, so a NaN can
// never stop a scan that should run or run a scan that should stop; for
// numbers it is the plain order, so the result on ordinary data is that of
// the plain comparisons.
//
// The 64-bit keys of qsorth and qsorti are compared as four 16-bit words in
// memory order, lowest address first. Orders written by earlier runs rely
// on the little-endian word order, so the build insists on it.
#include "lib/sorting.hpp"

#include <bit>
#include <cstring>
#include <string>
#include <utility>

#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/quicksort_scheme.hpp"

static_assert(std::endian::native == std::endian::little,
              "qsorth and qsorti compare 64-bit keys word by word in little-endian memory order");

namespace zirp {

namespace sort_detail {

[[noreturn]] void stack_overflow(std::string_view name, bool trailing_blank) {
  std::string quoted = "\"" + std::string(name) + "\"";
  if (trailing_blank) quoted += ' ';
  internal_error(fmt::list(" STACK OVERFLOW IN ", quoted));
}

}  // namespace sort_detail

namespace {

using sort_detail::quicksort;

// a precedes b in ascending order, NaN last.
inline bool real_less(float a, float b) { return a < b || (b != b && a == a); }
// a precedes b in descending order, NaN last.
inline bool real_greater(float a, float b) { return a > b || (b != b && a == a); }

[[noreturn]] void sorting_error(std::string_view quoted_name) {
  internal_error(fmt::list(" SORTING ERROR IN ", quoted_name));
}

void require(bool ok, std::string_view name) {
  if (!ok) internal_error(fmt::list(" ARRAY SIZES DO NOT MATCH IN ", name));
}

// Direct sort: the key array and one companion array of the same length.
template <class Key, class Comp, class Precedes>
struct Direct {
  Key* key;
  Comp* comp;
  Precedes precedes;
  Key pivot(int64_t m) const { return key[m]; }
  bool before(int64_t i, Key pv) const { return precedes(key[i], pv); }
  bool after(int64_t j, Key pv) const { return precedes(pv, key[j]); }
  void swap(int64_t i, int64_t j) const {
    std::swap(key[i], key[j]);
    std::swap(comp[i], comp[j]);
  }
};

template <class Key, class Comp, class Precedes>
void sort_direct(std::span<Key> key, std::span<Comp> comp, Precedes precedes, const char* name,
                 bool blank) {
  require(comp.size() >= key.size(), name);
  Direct<Key, Comp, Precedes> p{key.data(), comp.data(), precedes};
  quicksort(p, 0, static_cast<int64_t>(key.size()) - 1, name, blank);
}

// Sixteen-bit words compared as signed values, lexicographically, through
// one unsigned number: each word's sign bit flipped, first word highest.
inline uint64_t word_order(const int16_t w[4]) {
  uint64_t u = 0;
  for (int i = 0; i < 4; ++i) u = (u << 16) | (static_cast<uint16_t>(w[i]) ^ 0x8000u);
  return u;
}

inline uint64_t key64_order(int64_t key) {
  int16_t w[4];
  std::memcpy(w, &key, sizeof w);  // memory order, lowest address first
  return word_order(w);
}

}  // namespace

void qsort1(std::span<int32_t> key, std::span<int32_t> comp) {
  sort_direct(key, comp, [](int32_t a, int32_t b) { return a < b; }, "QSORT1", false);
}

void qsort2(std::span<Vec3> v, std::span<float> key) {
  sort_direct(key, v, real_greater, "QSORT2", true);
}

void qsort4(std::span<int32_t> key, std::span<int32_t> comp) {
  sort_direct(key, comp, [](int32_t a, int32_t b) { return a > b; }, "QSORT4", false);
}

void qsort5(std::span<std::array<int32_t, 3>> v, std::span<float> key) {
  sort_direct(key, v, real_less, "QSORT5", true);
}

void qsort7(std::span<const int16_t> key, std::span<int16_t> idx) {
  struct Pivot {
    int16_t k, i;
  };
  struct P {
    const int16_t* key;
    int16_t* idx;
    int16_t k(int64_t i) const { return key[idx[i] - 1]; }
    Pivot pivot(int64_t m) const { return {k(m), idx[m]}; }
    bool before(int64_t i, Pivot pv) const {
      const int16_t ki = k(i);
      return ki > pv.k || (ki == pv.k && idx[i] < pv.i);
    }
    bool after(int64_t j, Pivot pv) const { return pv.k > k(j); }
    void swap(int64_t i, int64_t j) const { std::swap(idx[i], idx[j]); }
  } p{key.data(), idx.data()};
  const int64_t n = static_cast<int64_t>(idx.size());
  quicksort(p, 0, n - 1, "QSORT7", true);
  for (int64_t k = 1; k < n; ++k)
    if (p.k(k - 1) < p.k(k)) sorting_error("\"QSORT7\"");
}

void qsort9(float sign, std::span<const float> key, std::span<int32_t> idx) {
  struct Pivot {
    float v;
    int32_t i;
  };
  struct P {
    float sign;
    const float* key;
    int32_t* idx;
    float v(int64_t i) const { return sign * key[idx[i] - 1]; }
    Pivot pivot(int64_t m) const { return {v(m), idx[m]}; }
    static bool precedes(float a, int32_t ia, float b, int32_t ib) {
      return real_less(a, b) || (!real_less(b, a) && ia < ib);
    }
    bool before(int64_t i, Pivot pv) const { return precedes(v(i), idx[i], pv.v, pv.i); }
    bool after(int64_t j, Pivot pv) const { return precedes(pv.v, pv.i, v(j), idx[j]); }
    void swap(int64_t i, int64_t j) const { std::swap(idx[i], idx[j]); }
  } p{sign, key.data(), idx.data()};
  const int64_t n = static_cast<int64_t>(idx.size());
  quicksort(p, 0, n - 1, "QSORT9", true);
  for (int64_t k = 1; k < n; ++k)
    if (real_less(p.v(k), p.v(k - 1))) sorting_error("\"QSORT9\" ");
}

void qsorta(std::span<const int32_t> key, std::span<const int32_t> map, std::span<int32_t> idx) {
  struct P {
    const int32_t* key;
    const int32_t* map;
    int32_t* idx;
    int32_t k(int64_t i) const { return key[map[idx[i] - 1] - 1]; }
    int32_t pivot(int64_t m) const { return k(m); }
    bool before(int64_t i, int32_t pv) const { return k(i) < pv; }
    bool after(int64_t j, int32_t pv) const { return pv < k(j); }
    void swap(int64_t i, int64_t j) const { std::swap(idx[i], idx[j]); }
  } p{key.data(), map.data(), idx.data()};
  const int64_t n = static_cast<int64_t>(idx.size());
  quicksort(p, 0, n - 1, "QSORTA", false);
  for (int64_t k = 1; k < n; ++k)
    if (p.k(k) < p.k(k - 1)) fatal_error("ASSERT VIOLATION in QSORTA");
}

void qsorte(int64_t i1, int64_t i2, std::span<HklRecord> rec) {
  if (i1 >= i2) return;
  require(i1 >= 1 && i2 <= static_cast<int64_t>(rec.size()), "QSORTE");
  struct Pivot {
    int16_t h, k, l;
  };
  struct P {
    HklRecord* rec;
    static bool less(int16_t ah, int16_t ak, int16_t al, Pivot b) {
      if (ah != b.h) return ah < b.h;
      if (ak != b.k) return ak < b.k;
      return al < b.l;
    }
    Pivot pivot(int64_t m) const { return {rec[m][0], rec[m][1], rec[m][2]}; }
    bool before(int64_t i, Pivot pv) const { return less(rec[i][0], rec[i][1], rec[i][2], pv); }
    bool after(int64_t j, Pivot pv) const {
      const HklRecord& r = rec[j];
      return less(pv.h, pv.k, pv.l, Pivot{r[0], r[1], r[2]});
    }
    void swap(int64_t i, int64_t j) const { std::swap(rec[i], rec[j]); }
  } p{rec.data()};
  quicksort(p, i1 - 1, i2 - 1, "QSORTE", false);
}

void qsorth(std::span<KeyRecord> rec, std::span<int32_t> comp) {
  require(comp.size() >= rec.size(), "QSORTH");
  struct P {
    KeyRecord* rec;
    int32_t* comp;
    uint64_t k(int64_t i) const { return word_order(rec[i].data()); }
    uint64_t pivot(int64_t m) const { return k(m); }
    bool before(int64_t i, uint64_t pv) const { return k(i) < pv; }
    bool after(int64_t j, uint64_t pv) const { return pv < k(j); }
    void swap(int64_t i, int64_t j) const {
      std::swap(rec[i], rec[j]);
      std::swap(comp[i], comp[j]);
    }
  } p{rec.data(), comp.data()};
  quicksort(p, 0, static_cast<int64_t>(rec.size()) - 1, "QSORTH", false);
}

void qsorti(std::span<const int64_t> key64, std::span<const int32_t> aux, std::span<int32_t> idx) {
  struct Pivot {
    uint64_t k;
    int32_t a;
  };
  struct P {
    const int64_t* key64;
    const int32_t* aux;
    int32_t* idx;
    Pivot key(int64_t i) const {
      const int32_t p = idx[i] - 1;
      return {key64_order(key64[p]), aux[p]};
    }
    static bool less(Pivot a, Pivot b) { return a.k < b.k || (a.k == b.k && a.a < b.a); }
    Pivot pivot(int64_t m) const { return key(m); }
    bool before(int64_t i, Pivot pv) const { return less(key(i), pv); }
    bool after(int64_t j, Pivot pv) const { return less(pv, key(j)); }
    void swap(int64_t i, int64_t j) const { std::swap(idx[i], idx[j]); }
  } p{key64.data(), aux.data(), idx.data()};
  quicksort(p, 0, static_cast<int64_t>(idx.size()) - 1, "QSORTI", false);
}

}  // namespace zirp
