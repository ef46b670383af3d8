// Difference-vector clusters: small hand-worked spot sets for the grid
// limits, SEPMIN, the radius, the sign rule and the table limit, and a
// lattice whose clusters must be the short lattice vectors with the number
// of spot pairs that differ by each (counted here from the indices).
#include "indexing/difference_vectors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "lattice_fixture.hpp"
#include "lib/sorting.hpp"

namespace zirp {
namespace {

struct Clusters {
  int32_t ncl = 0;
  std::vector<Vec3> xc;
  std::vector<float> freq;
};

constexpr float kSentinel = -777.0f;

Clusters run(const std::vector<Vec3>& v, float rgrid, float sepmin, float radius, int32_t maxcl,
             DifvecWork& work) {
  Clusters c;
  c.xc.assign(static_cast<size_t>(std::max(maxcl, 1)), Vec3{kSentinel, kSentinel, kSentinel});
  c.freq.assign(static_cast<size_t>(std::max(maxcl, 1)), kSentinel);
  c.ncl = difvec(v, rgrid, sepmin, radius, maxcl, work, c.xc, c.freq);
  return c;
}

Clusters run(const std::vector<Vec3>& v, float rgrid, float sepmin, float radius, int32_t maxcl) {
  DifvecWork work(2003);
  return run(v, rgrid, sepmin, radius, maxcl, work);
}

void expect_vec(const Vec3& got, const Vec3& want, float tol = 1e-5f) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << "component " << i;
}

TEST(Difvec, EarlyReturnsLeaveTheListUntouched) {
  const std::vector<Vec3> two{{0, 0, 0}, {5, 0, 0}};
  struct Case {
    std::vector<Vec3> v;
    float rgrid, radius;
    int32_t maxcl;
  };
  const Case cases[] = {{{{0, 0, 0}}, 1.0f, 1.0f, 5},  // one vector
                        {two, 0.0f, 1.0f, 5},          // no grid step
                        {two, -1.0f, 1.0f, 5},
                        {two, 1.0f, -1.0f, 5},         // negative radius
                        {two, 1.0f, 1.0f, 0}};         // no room
  for (const Case& c : cases) {
    const Clusters r = run(c.v, c.rgrid, 0.5f, c.radius, c.maxcl);
    EXPECT_EQ(r.ncl, 0);
    EXPECT_EQ(r.freq[0], kSentinel);
    EXPECT_EQ(r.xc[0][0], kSentinel);
  }
}

TEST(Difvec, ComponentLimitIsTestedBeforeRounding) {
  // Exactly 511 steps takes part; 511.2 would round to 511 but does not.
  const Clusters in = run({{0, 0, 0}, {511, 0, 0}}, 1.0f, 0.0f, 0.0f, 4);
  ASSERT_EQ(in.ncl, 1);
  expect_vec(in.xc[0], {511, 0, 0});
  EXPECT_EQ(in.freq[0], 1.0f);

  const Clusters out = run({{0, 0, 0}, {511.2f, 0, 0}}, 1.0f, 0.0f, 0.0f, 4);
  EXPECT_EQ(out.ncl, 0);
  EXPECT_EQ(out.freq[0], 0.0f);  // no peak: the list is cleared
  EXPECT_EQ(out.xc[0][0], 0.0f);
}

TEST(Difvec, SepminRejectsShortDifferencesButKeepsPeaksAtIt) {
  // Length exactly SEPMIN: not recorded.
  EXPECT_EQ(run({{0, 0, 0}, {3, 4, 0}}, 1.0f, 5.0f, 0.0f, 4).ncl, 0);
  // 5.12 is recorded; its cell (3, 4, 0) lies exactly at SEPMIN and is kept,
  // refined to the difference itself.
  const Clusters c = run({{0, 0, 0}, {3.2f, 4, 0}}, 1.0f, 5.0f, 0.0f, 4);
  ASSERT_EQ(c.ncl, 1);
  expect_vec(c.xc[0], {3.2f, 4, 0});
  // Within SEPMIN of the grid edge: dropped.
  EXPECT_EQ(run({{0, 0, 0}, {508, 0, 0}}, 1.0f, 5.0f, 0.0f, 4).ncl, 0);
  EXPECT_EQ(run({{0, 0, 0}, {506, 0, 0}}, 1.0f, 5.0f, 0.0f, 4).ncl, 1);
}

TEST(Difvec, OneOfEachOppositePairIsListed) {
  struct Case {
    Vec3 spot;  // second spot; the first is at the origin
    Vec3 listed;
  };
  const Case cases[] = {{{0, -3, 0}, {0, 3, 0}},   {{0, 3, 0}, {0, 3, 0}},
                        {{5, 0, -2}, {-5, 0, 2}},  {{5, 0, 2}, {5, 0, 2}},
                        {{-7, 0, 0}, {7, 0, 0}},   {{4, -9, 0}, {-4, 9, 0}}};
  for (const Case& c : cases) {
    const Clusters r = run({{0, 0, 0}, c.spot}, 0.5f, 1.0f, 0.0f, 4);
    ASSERT_EQ(r.ncl, 1);
    expect_vec(r.xc[0], c.listed);
    EXPECT_EQ(r.freq[0], 1.0f);
  }
}

TEST(Difvec, RadiusDecidesPeaksOwnershipAndSeparation) {
  // Differences 10, 11 and 21 steps along x.
  const std::vector<Vec3> v{{0, 0, 0}, {10, 0, 0}, {21, 0, 0}};
  // r = 0: every cell its own neighbourhood, three clusters of one pair each.
  const Clusters r0 = run(v, 1.0f, 0.5f, 0.4f, 8);
  ASSERT_EQ(r0.ncl, 3);
  std::vector<float> xs;
  for (int k = 0; k < 3; ++k) {
    xs.push_back(r0.xc[k][0]);
    EXPECT_EQ(r0.freq[k], 1.0f);
  }
  std::sort(xs.begin(), xs.end());
  EXPECT_EQ(xs, (std::vector<float>{10, 11, 21}));

  // r = 1: cells 10 and 11 have equal sums (2), both are peaks; the one with
  // the smaller key claims both cells, so it gathers both differences
  // (mean 10.5) and the other one keeps none and goes.
  const Clusters r1 = run(v, 1.0f, 0.5f, 1.0f, 8);
  ASSERT_EQ(r1.ncl, 2);
  expect_vec(r1.xc[0], {10.5f, 0, 0});
  EXPECT_EQ(r1.freq[0], 2.0f);
  expect_vec(r1.xc[1], {21, 0, 0});
  EXPECT_EQ(r1.freq[1], 1.0f);
  EXPECT_EQ(r1.freq[2], 0.0f);
}

TEST(Difvec, TinyGridStepDoesNotOverflowTheRadius) {
  // r would be 3e30 steps: capped, and no difference fits the grid.
  const Clusters c = run({{0, 0, 0}, {1, 0, 0}, {0, 2, 0}}, 1e-30f, 1e-29f, 3.0f, 4);
  EXPECT_EQ(c.ncl, 0);
  // A capped radius on a populated grid: one neighbourhood covers all.
  const Clusters big = run({{0, 0, 0}, {10, 0, 0}, {0, 20, 0}}, 1.0f, 0.5f, 1e9f, 4);
  EXPECT_LE(big.ncl, 1);
}

// The clustering rules written out plainly: a map as histogram, every
// neighbourhood visited cell by cell. Ties of the sort by sum go by key.
// The arithmetic on the vectors follows the same order as difvec's, so
// the lists agree bit for bit.
Clusters reference(const std::vector<Vec3>& v, float rgrid, float sepmin, float radius,
                   int32_t maxcl, int32_t limit) {
  auto key = [](int x, int y, int z) { return x + 1023 * y + 1046529 * z + 535299584; };
  auto coords = [](int32_t k) {
    const int32_t k0 = k - 1;
    return std::array<int, 3>{k0 % 1023 - 511, (k0 / 1023) % 1023 - 511, k0 / 1046529 - 511};
  };
  auto inside = [](int x, int y, int z) { return std::abs(x) <= 511 && std::abs(y) <= 511 && std::abs(z) <= 511; };
  const float s = sepmin / rgrid;
  const int r = static_cast<int>(std::lround(radius / rgrid));
  const size_t n = v.size();
  auto diff = [&](size_t i, size_t j, Vec3& d) {
    for (int c = 0; c < 3; ++c) {
      d[c] = (v[i][c] - v[j][c]) / rgrid;
      if (!(std::fabs(d[c]) <= 511.0f)) return false;
    }
    return true;
  };
  auto round3 = [](const Vec3& d) {
    return std::array<int, 3>{static_cast<int>(std::round(d[0])), static_cast<int>(std::round(d[1])),
                              static_cast<int>(std::round(d[2]))};
  };
  std::map<int32_t, int> count;
  Vec3 d;
  for (size_t i = 0; i + 1 < n; ++i)
    for (size_t j = i + 1; j < n; ++j) {
      if (!diff(i, j, d) || !(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) > s)) continue;
      const auto c = round3(d);
      for (int sg : {1, -1}) {
        const int32_t k = key(sg * c[0], sg * c[1], sg * c[2]);
        if (count.count(k)) {
          ++count[k];
        } else if (static_cast<int32_t>(count.size()) < limit) {
          count[k] = 1;
        }
      }
    }
  auto neighbours = [&](int32_t k, auto visit) {
    const auto p = coords(k);
    for (int a = -r; a <= r; ++a)
      for (int b = -r; b <= r; ++b)
        for (int c = -r; c <= r; ++c) {
          if (a * a + b * b + c * c > r * r || !inside(p[0] + a, p[1] + b, p[2] + c)) continue;
          visit(key(p[0] + a, p[1] + b, p[2] + c));
        }
  };
  std::map<int32_t, int> sum;
  for (const auto& [k, cnt] : count)
    neighbours(k, [&](int32_t q) {
      if (auto it = count.find(q); it != count.end()) sum[k] += it->second;
    });
  std::vector<int32_t> order;
  for (const auto& [k, sm] : sum) order.push_back(k);
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return sum[a] > sum[b]; });
  std::vector<int32_t> peaks;
  for (int32_t k : order) {
    bool peak = true;
    neighbours(k, [&](int32_t q) {
      if (auto it = sum.find(q); it != sum.end() && it->second > sum[k]) peak = false;
    });
    if (peak) peaks.push_back(k);
    if (peaks.size() == 512) break;
  }
  Clusters out;
  for (size_t k = 0; k < peaks.size(); ++k) {
    const auto p = coords(peaks[k]);
    if (!(p[2] > 0 || (p[2] == 0 && (p[1] > 0 || (p[1] == 0 && p[0] > 0))))) continue;
    const float len = std::sqrt(static_cast<float>(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
    if (len < s || len > 511.0f - s) continue;
    bool copy = false;
    for (size_t l = k; l-- > 0 && sum[peaks[l]] == sum[peaks[k]];) {
      const auto q = coords(peaks[l]);
      const int dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
      copy = copy || std::sqrt(static_cast<float>(dx * dx + dy * dy + dz * dz)) <= s;
    }
    if (copy) continue;
    if (static_cast<int32_t>(out.xc.size()) == maxcl) break;
    out.xc.push_back({p[0] * rgrid, p[1] * rgrid, p[2] * rgrid});
    out.freq.push_back(static_cast<float>(sum[peaks[k]]));
  }
  std::map<int32_t, size_t> owner;
  for (size_t k = 0; k < out.xc.size(); ++k) {
    if (limit - static_cast<int32_t>(owner.size()) < 100) break;
    const auto q = round3({out.xc[k][0] / rgrid, out.xc[k][1] / rgrid, out.xc[k][2] / rgrid});
    neighbours(key(q[0], q[1], q[2]), [&](int32_t c) {
      if (!owner.count(c) && static_cast<int32_t>(owner.size()) < limit) owner[c] = k;
    });
  }
  std::vector<Vec3> acc(out.xc.size(), Vec3{0, 0, 0});
  std::vector<float> fr(out.xc.size(), 0.0f);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      if (i == j || !diff(i, j, d)) continue;
      const auto c = round3(d);
      const auto it = owner.find(key(c[0], c[1], c[2]));
      if (it == owner.end()) continue;
      for (int e = 0; e < 3; ++e) acc[it->second][e] += d[e] * rgrid;
      fr[it->second] += 1.0f;
    }
  Clusters res;
  for (size_t k = 0; k < acc.size(); ++k) {
    if (fr[k] < 1.0f) continue;
    res.xc.push_back({acc[k][0] / fr[k], acc[k][1] / fr[k], acc[k][2] / fr[k]});
    res.freq.push_back(fr[k]);
  }
  // By frequency with the library's sort of cluster lists, which decides
  // the order of equal frequencies.
  qsort2(res.xc, res.freq);
  Clusters fin;
  for (size_t k = 0; k < res.xc.size(); ++k) {
    bool apart = true;
    for (size_t e = 0; e < fin.xc.size(); ++e) {
      float dm = 0, dp = 0;
      for (int c = 0; c < 3; ++c) {
        dm += (res.xc[k][c] - fin.xc[e][c]) * (res.xc[k][c] - fin.xc[e][c]);
        dp += (res.xc[k][c] + fin.xc[e][c]) * (res.xc[k][c] + fin.xc[e][c]);
      }
      apart = apart && std::min(std::sqrt(dm), std::sqrt(dp)) / rgrid > 2.0f * r;
    }
    if (apart) {
      fin.xc.push_back(res.xc[k]);
      fin.freq.push_back(res.freq[k]);
    }
  }
  fin.ncl = static_cast<int32_t>(fin.xc.size());
  return fin;
}

// The same clusters in the same order, bit for bit.
void expect_same_list(const Clusters& got, const Clusters& want, const char* what, int round) {
  ASSERT_EQ(got.ncl, want.ncl) << what << " round " << round;
  for (int k = 0; k < want.ncl; ++k) {
    EXPECT_EQ(got.freq[k], want.freq[k]) << what << " round " << round << " cluster " << k;
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(got.xc[k][i], want.xc[k][i]) << what << " round " << round << " cluster " << k;
  }
}

TEST(Difvec, AgreesWithThePlainRulesOnNoisySpotSets) {
  // Noisy lattice points plus random vectors, several radii, a table that
  // overflows and one that does not.
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 0.0006f);
  std::uniform_real_distribution<float> uni(-0.12f, 0.12f);
  test::Crystal xt;
  xt.cell = {45, 52, 61, 80, 95, 105};
  xt.rot = test::rotation({0.2, 0.9, -0.4}, 71.0);
  for (int round = 0; round < 6; ++round) {
    std::vector<Vec3> v;
    for (int h = -2; h <= 2; ++h)
      for (int k = -2; k <= 2; ++k)
        for (int l = -1; l <= 1; ++l) {
          if (rng() % 5 == 0) continue;
          Vec3 p = test::to_float(xt.rvec(h, k, l));
          for (float& c : p) c += noise(rng);
          v.push_back(p);
        }
    for (int k = 0; k < 10; ++k) v.push_back({uni(rng), uni(rng), uni(rng)});
    const float radius = 0.0007f * static_cast<float>(round % 3);  // r = 0, 1, 2 steps... in 0.0005
    const int32_t n_table = round < 3 ? 20003 : 1003;
    DifvecWork work(n_table);
    const Clusters got = run(v, 0.0005f, 0.003f, radius + 0.0001f, 40, work);
    const Clusters want = reference(v, 0.0005f, 0.003f, radius + 0.0001f, 40, work.limit());
    expect_same_list(got, want, "noisy", round);
    EXPECT_GT(got.ncl, 3);
  }
}

TEST(Difvec, AgreesWithThePlainRulesOnTiedSpotSets) {
  // Spots of a skew lattice with half-step coordinates, some moved by half
  // a step, some dropped, and stray spots: differences fall on exact cells
  // and exact halves, and many neighbourhood sums are equal. Several grid
  // steps and radii, short and long lists, tables that overflow or not.
  struct Case {
    float rgrid;
    int r;  // radius in grid steps
    float sepmin;  // grid steps
    int32_t maxcl, table;
  };
  const Case cases[] = {{1.0f, 0, 2.5f, 30, 200003}, {1.0f, 1, 2.5f, 30, 200003},
                        {0.5f, 2, 3.0f, 12, 200003}, {1.0f, 3, 4.0f, 30, 2003},
                        {0.25f, 5, 6.0f, 30, 200003}, {1.0f, 8, 5.0f, 5, 200003},
                        {0.5f, 4, 1.5f, 40, 4003}};
  const Vec3 a{7.0f, 1.0f, 0.0f}, b{0.5f, 9.0f, 2.0f}, c{1.0f, 0.5f, 11.0f};
  std::mt19937 rng(23);
  std::uniform_int_distribution<int> die(0, 9), stray(-120, 120);
  int round = 0;
  for (const Case& cs : cases)
    for (int rep = 0; rep < 3; ++rep, ++round) {
      std::vector<Vec3> v;
      for (int h = -3; h <= 3; ++h)
        for (int k = -2; k <= 2; ++k)
          for (int l = -2; l <= 2; ++l) {
            const int roll = die(rng);
            if (roll < 3) continue;
            Vec3 p;
            for (int i = 0; i < 3; ++i) p[i] = static_cast<float>(h) * a[i] + static_cast<float>(k) * b[i] + static_cast<float>(l) * c[i];
            if (roll == 9) p[static_cast<size_t>(die(rng) % 3)] += 0.5f;
            for (float& e : p) e *= cs.rgrid;
            v.push_back(p);
          }
      for (int k = 0; k < 12; ++k)
        v.push_back({0.5f * static_cast<float>(stray(rng)) * cs.rgrid, 0.5f * static_cast<float>(stray(rng)) * cs.rgrid,
                     0.5f * static_cast<float>(stray(rng)) * cs.rgrid});
      const float radius = static_cast<float>(cs.r) * cs.rgrid;
      const float sepmin = cs.sepmin * cs.rgrid;
      DifvecWork work(cs.table);
      const Clusters got = run(v, cs.rgrid, sepmin, radius, cs.maxcl, work);
      const Clusters want = reference(v, cs.rgrid, sepmin, radius, cs.maxcl, work.limit());
      expect_same_list(got, want, "tied", round);
      EXPECT_GT(got.ncl, 0) << round;
    }
}

// Positions with all pairwise differences distinct (an optimal Golomb ruler).
const std::vector<int> kRuler{0, 2, 6, 24, 29, 40, 43, 55, 68, 75, 76, 85};

std::vector<Vec3> ruler_spots() {
  std::vector<Vec3> v;
  for (int p : kRuler) v.push_back({static_cast<float>(p), 0, 0});
  return v;
}

// The positive differences of the first `pairs` spot pairs in pair order.
std::vector<int> first_differences(size_t pairs) {
  std::vector<int> d;
  for (size_t i = 0; i < kRuler.size() && d.size() < pairs; ++i)
    for (size_t j = i + 1; j < kRuler.size() && d.size() < pairs; ++j) d.push_back(kRuler[j] - kRuler[i]);
  std::sort(d.begin(), d.end());
  return d;
}

std::vector<int> listed_x(const Clusters& c) {
  std::vector<int> x;
  for (int k = 0; k < c.ncl; ++k) x.push_back(static_cast<int>(std::lround(c.xc[k][0])));
  std::sort(x.begin(), x.end());
  return x;
}

TEST(Difvec, CellsBeyondTheLimitAreDropped) {
  // 66 pairs give 132 distinct cells. A table of 243 entries stores 120:
  // the first 60 pairs; the last 6 pairs are dropped (difference 1 among
  // them). With r = 0 and equal sums the peaks come in key order, so the
  // first list holds the 20 smallest stored positive differences.
  DifvecWork small(243);
  ASSERT_EQ(small.limit(), 120);
  const Clusters c = run(ruler_spots(), 1.0f, 0.5f, 0.0f, 20, small);
  const std::vector<int> stored = first_differences(60);
  EXPECT_EQ(listed_x(c), std::vector<int>(stored.begin(), stored.begin() + 20));
  for (int k = 0; k < c.ncl; ++k) EXPECT_EQ(c.freq[k], 1.0f);

  DifvecWork large(2003);
  const std::vector<int> all = first_differences(66);
  const Clusters d = run(ruler_spots(), 1.0f, 0.5f, 0.0f, 20, large);
  EXPECT_EQ(listed_x(d), std::vector<int>(all.begin(), all.begin() + 20));

  // The same scratch storage gives the same result again (nothing stays
  // behind from the call before).
  const Clusters again = run(ruler_spots(), 1.0f, 0.5f, 0.0f, 20, small);
  EXPECT_EQ(listed_x(again), listed_x(c));
}

// Spots at the lattice points B t, t in [-3, 3]^3: the number of ordered
// spot pairs differing by t is prod(7 - |t_i|).
class LatticeClusters : public ::testing::Test {
 protected:
  void SetUp() override {
    xt.cell = {50, 40, 33, 90, 90, 90};
    xt.rot = test::rotation({0.3, -0.5, 0.8}, 37.0);
    for (int h = -3; h <= 3; ++h)
      for (int k = -3; k <= 3; ++k)
        for (int l = -3; l <= 3; ++l) v.push_back(test::to_float(xt.rvec(h, k, l)));
  }
  static int pairs(const std::array<int, 3>& t) {
    return (7 - std::abs(t[0])) * (7 - std::abs(t[1])) * (7 - std::abs(t[2]));
  }
  // Nearest triple of a cluster vector.
  std::array<int, 3> triple(const Vec3& x) const {
    const test::M3 inv = test::transpose(xt.real());  // rows a, b, c
    const test::V3 f = test::times(inv, {x[0], x[1], x[2]});
    return {static_cast<int>(std::lround(f[0])), static_cast<int>(std::lround(f[1])),
            static_cast<int>(std::lround(f[2]))};
  }
  test::Crystal xt;
  std::vector<Vec3> v;
};

TEST_F(LatticeClusters, AreTheShortLatticeVectorsWithTheirPairCounts) {
  // 28 triples have 210 or more pairs: (1,0,0) 294, (1,1,0) 252,
  // (2,0,0) 245, (1,1,1) 216, (2,1,0) 210; the next ones have 180.
  const float rgrid = 0.001f;
  DifvecWork work;
  const Clusters c = run(v, rgrid, 0.004f, 0.0015f, 28, work);
  ASSERT_EQ(c.ncl, 28);
  std::map<std::array<int, 3>, int> seen;
  for (int k = 0; k < c.ncl; ++k) {
    const std::array<int, 3> t = triple(c.xc[k]);
    const test::V3 want = xt.rvec(t[0], t[1], t[2]);
    expect_vec(c.xc[k], test::to_float(want), 2e-6f);
    EXPECT_EQ(c.freq[k], static_cast<float>(pairs(t))) << t[0] << " " << t[1] << " " << t[2];
    EXPECT_GE(pairs(t), 210);
    if (k > 0) {
      EXPECT_GE(c.freq[k - 1], c.freq[k]);
    }
    // The listed one of the pair: positive z cell, else positive y, else x.
    const int iz = static_cast<int>(std::lround(c.xc[k][2] / rgrid));
    const int iy = static_cast<int>(std::lround(c.xc[k][1] / rgrid));
    const int ix = static_cast<int>(std::lround(c.xc[k][0] / rgrid));
    EXPECT_TRUE(iz > 0 || (iz == 0 && (iy > 0 || (iy == 0 && ix > 0))));
    std::array<int, 3> key = t;
    if (std::make_tuple(-t[0], -t[1], -t[2]) < std::make_tuple(t[0], t[1], t[2])) key = {-t[0], -t[1], -t[2]};
    ++seen[key];
  }
  EXPECT_EQ(seen.size(), 28u);  // no triple twice, none with its opposite
}

TEST_F(LatticeClusters, MaxclKeepsTheStrongest) {
  DifvecWork work;
  const Clusters c = run(v, 0.001f, 0.004f, 0.0015f, 3, work);
  ASSERT_EQ(c.ncl, 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(c.freq[k], 294.0f);
}

}  // namespace
}  // namespace zirp
