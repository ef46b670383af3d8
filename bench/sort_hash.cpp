// Speed of the sorting routines against std::sort on 10^6 random floats,
// and of hash-table look-ups for 10^4 to 10^6 keys: in random order (cache
// misses grow with the table) and in home-slot order (the probe cost alone,
// which stays flat). Prints one line per measurement; the best of a few
// repetitions is reported.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

#include "lib/hash_table.hpp"
#include "lib/sorting.hpp"

namespace {

using Clock = std::chrono::steady_clock;

template <class F>
double best_seconds(int reps, F&& f) {
  double best = 1e30;
  for (int r = 0; r < reps; ++r) {
    const double t = f();
    best = std::min(best, t);
  }
  return best;
}

template <class F>
double timed(F&& f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void bench_sorts() {
  const size_t n = 1000000;
  std::mt19937 gen(1);
  std::uniform_real_distribution<float> d(0.0f, 1000.0f);
  std::vector<float> keys(n);
  for (auto& k : keys) k = d(gen);
  const int reps = 5;

  // Key with a three-value companion: qsort5 against std::sort of records.
  struct Rec {
    float key;
    std::array<int32_t, 3> v;
  };
  const double t_qsort5 = best_seconds(reps, [&] {
    std::vector<float> k = keys;
    std::vector<std::array<int32_t, 3>> v(n);
    return timed([&] { zirp::qsort5(v, k); });
  });
  const double t_std_rec = best_seconds(reps, [&] {
    std::vector<Rec> r(n);
    for (size_t i = 0; i < n; ++i) r[i].key = keys[i];
    return timed([&] {
      std::sort(r.begin(), r.end(), [](const Rec& a, const Rec& b) { return a.key < b.key; });
    });
  });
  std::printf("sort 10^6 floats with companions: qsort5 %.1f ms, std::sort %.1f ms, ratio %.2f\n",
              1e3 * t_qsort5, 1e3 * t_std_rec, t_qsort5 / t_std_rec);

  // Index sort: qsort9 against std::sort of indices with the same order.
  const double t_qsort9 = best_seconds(reps, [&] {
    std::vector<int32_t> idx(n);
    std::iota(idx.begin(), idx.end(), 1);
    return timed([&] { zirp::qsort9(1.0f, keys, idx); });
  });
  const double t_std_idx = best_seconds(reps, [&] {
    std::vector<int32_t> idx(n);
    std::iota(idx.begin(), idx.end(), 1);
    return timed([&] {
      std::sort(idx.begin(), idx.end(), [&](int32_t a, int32_t b) {
        const float ka = keys[a - 1], kb = keys[b - 1];
        return ka < kb || (ka == kb && a < b);
      });
    });
  });
  std::printf("index sort 10^6 floats:           qsort9 %.1f ms, std::sort %.1f ms, ratio %.2f\n",
              1e3 * t_qsort9, 1e3 * t_std_idx, t_qsort9 / t_std_idx);

  // Plain float keys for reference (qsort2 descending, 3-vector companion).
  const double t_std_plain = best_seconds(reps, [&] {
    std::vector<float> k = keys;
    return timed([&] { std::sort(k.begin(), k.end()); });
  });
  const double t_qsort2 = best_seconds(reps, [&] {
    std::vector<float> k = keys;
    std::vector<zirp::Vec3> v(n);
    return timed([&] { zirp::qsort2(v, k); });
  });
  std::printf("std::sort of the bare keys %.1f ms; qsort2 (descending, 3-vector) %.1f ms\n",
              1e3 * t_std_plain, 1e3 * t_qsort2);
}

void bench_hash() {
  std::mt19937 gen(2);
  const int lookups = 2000000;
  for (int32_t n : {10000, 100000, 1000000}) {
    const int32_t size = zirp::hash_table_size(n);
    std::vector<int32_t> keys(size, 0), table(size);
    zirp::rehash(keys, table);
    std::uniform_int_distribution<int32_t> kd(1, 2000000000);
    std::vector<int32_t> present;
    present.reserve(n);
    while (static_cast<int32_t>(present.size()) < n) {
      const int32_t k = kd(gen);
      const int32_t s = zirp::hash(keys, table, k);
      if (s <= 0 || table[s - 1] > 0) continue;
      const int32_t q = -table[s - 1];
      keys[q - 1] = k;
      table[s - 1] = q;
      present.push_back(k);
    }
    std::vector<int32_t> queries(lookups);
    for (int i = 0; i < lookups; ++i)
      queries[i] = (i & 1) ? present[gen() % n] : kd(gen);  // half hits, half (mostly) misses
    long found = 0;
    const double t = best_seconds(3, [&] {
      found = 0;
      return timed([&] {
        for (int32_t k : queries) found += table[zirp::hash(keys, table, k) - 1] > 0;
      });
    });
    // The same look-ups in the order of their home slots walk the table
    // from end to end, so the cache hides the memory latency and what is
    // left is the cost of the probes themselves.
    std::vector<int32_t> ordered = queries;
    std::sort(ordered.begin(), ordered.end(),
              [size](int32_t a, int32_t b) { return a % size < b % size; });
    long found_ordered = 0;
    const double t_ordered = best_seconds(3, [&] {
      found_ordered = 0;
      return timed([&] {
        for (int32_t k : ordered) found_ordered += table[zirp::hash(keys, table, k) - 1] > 0;
      });
    });
    std::printf("hash look-up, %7d keys in %7d slots: random order %5.1f ns, home-slot order "
                "%5.1f ns per look-up (%ld hits)\n",
                n, size, 1e9 * t / lookups, 1e9 * t_ordered / lookups, found);
    if (found != found_ordered) std::printf("  (hit counts differ: %ld)\n", found_ordered);
  }
}

}  // namespace

int main() {
  bench_sorts();
  bench_hash();
  return 0;
}
