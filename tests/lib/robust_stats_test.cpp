// Selection against std::nth_element and the robust background estimate
// against a table of hand-worked cases and a sort-based computation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "lib/fatal.hpp"
#include "lib/robust_stats.hpp"
#include "test_support.hpp"

namespace zirp {
namespace {

// Checks the order around position k only, with no order required within either side. Here k
// counts from 0, while median and xmedian count from 1, so callers pass k - 1.
template <class T>
void expect_partitioned(const std::vector<T>& a, size_t k) {
  for (size_t i = 0; i < k; ++i) EXPECT_LE(a[i], a[k]);
  for (size_t i = k + 1; i < a.size(); ++i) EXPECT_GE(a[i], a[k]);
}

TEST(Median, PartitionsAroundTheKthAndLeavesOutOfRangeK) {
  std::vector<int32_t> a{5, 1, 4, 2, 3};
  // The third smallest value belongs at a[2]. The order within each side is free, so the next
  // checks use only the largest on the left and the smallest on the right.
  median(a, 3);
  EXPECT_EQ(a[2], 3);
  EXPECT_EQ(std::max(a[0], a[1]), 2);
  EXPECT_EQ(std::min(a[3], a[4]), 4);

  const std::vector<int32_t> orig{5, 1, 4, 2, 3};
  // Valid k runs from 1 to 5 here, so these values lie just below, further below and just above
  // the range.
  for (int64_t k : {0, -1, 6}) {
    a = orig;
    median(a, k);
    EXPECT_EQ(a, orig) << k;
    std::vector<float> f(orig.begin(), orig.end());
    xmedian(f, k);
    EXPECT_EQ(f, std::vector<float>(orig.begin(), orig.end())) << k;
  }
}

TEST(Median, AgreesWithNthElementOnRandomDataWithDuplicates) {
  std::mt19937 gen(7);
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 1 + trial % 97;
    // At most 60 distinct values, and as few as 11, so longer vectors are full of ties.
    std::uniform_int_distribution<int32_t> v(-5, 5 + trial % 50);
    std::vector<int32_t> a(n);
    for (auto& x : a) x = v(gen);
    std::vector<float> f(a.begin(), a.end());
    // Scaling by a quarter is exact in float, so the ties survive and results can be compared with
    // EXPECT_EQ.
    for (auto& x : f) x *= 0.25f;
    const int64_t k = 1 + static_cast<int64_t>(gen() % n);

    std::vector<int32_t> ref = a;
    std::nth_element(ref.begin(), ref.begin() + (k - 1), ref.end());
    std::vector<int32_t> got = a;
    median(got, k);
    EXPECT_EQ(got[k - 1], ref[k - 1]);
    expect_partitioned(got, k - 1);
    // Sorting destroys the partition, so it has to come after the checks on got.
    std::sort(got.begin(), got.end());
    std::sort(ref.begin(), ref.end());
    EXPECT_EQ(got, ref);  // a permutation of the input

    std::vector<float> fref = f;
    std::nth_element(fref.begin(), fref.begin() + (k - 1), fref.end());
    xmedian(f, k);
    EXPECT_EQ(f[k - 1], fref[k - 1]);
    expect_partitioned(f, k - 1);
  }
}

TEST(MedianDeathTest, NanFailsThePartitionCheck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The bodies are lambdas because commas inside a braced list would split the arguments of the
  // EXPECT_EXIT macro.
  auto select_with_nan = [] {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> a{3, nan, 1, 2, nan, 0};
    xmedian(a, 3);
  };
  auto background_with_nan = [] {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> a{3, nan, 1, 2, nan, 0, 7};
    findbkg(a);
  };
  // EXPECT_EXIT matches its pattern against stderr, so the redirection must run first; the comma
  // operator guarantees that order.
  EXPECT_EXIT((test::stdout_to_stderr(), select_with_nan()), testing::ExitedWithCode(kFatalStatus),
              "^  ASSERT VIOLATION IN \"XMEDIAN\"\n");
  EXPECT_EXIT((test::stdout_to_stderr(), background_with_nan()), testing::ExitedWithCode(kFatalStatus),
              "^  ASSERT VIOLATION IN \"XMEDIAN\"\n");
}

struct BkgCase {
  std::vector<float> values;
  // Number of values accepted as background, not the size of the input.
  int32_t n;
  float mean, sigma, max;
};

TEST(Findbkg, TableOfCases) {
  // For {1, 2, 3, 4, 5, 100} the lower median is 3 and the deviations sort to 0, 1, 1, 2, 2, 97,
  // so the MAD is 1 and the cut about 4.45. That drops 100 and leaves mean 3 and sigma sqrt(10 /
  // 4). The all-negative case shows that the maximum can't start from zero.
  const BkgCase cases[] = {
      {{10, 10, 10, 10, 100}, 4, 10, 0, 10},           // MAD 0: only the median value
      {{1, 2, 3, 4}, 4, 2.5f, std::sqrt(5.0f / 3), 4},  // lower median 2, MAD 1
      {{1, 2, 3, 4, 5, 100}, 5, 3, std::sqrt(2.5f), 5}, // outlier beyond 3 x 1.4826
      {{2, 1}, 1, 1, 0, 1},                             // one value accepted
      {{7}, 0, 0, 0, 0},                                // N < 2: zeros
      {{}, 0, 0, 0, 0},
      {{-4, -4, -6, -5, -5}, 5, -4.8f, std::sqrt(0.7f), -4},
  };
  for (const auto& c : cases) {
    // findbkg rearranges its argument, so it gets a copy.
    std::vector<float> a = c.values;
    const Background b = findbkg(a);
    EXPECT_EQ(b.n, c.n) << testing::PrintToString(c.values);
    EXPECT_FLOAT_EQ(b.mean, c.mean) << testing::PrintToString(c.values);
    EXPECT_NEAR(b.sigma, c.sigma, 1e-6f) << testing::PrintToString(c.values);
    EXPECT_FLOAT_EQ(b.max, c.max) << testing::PrintToString(c.values);
  }
}

TEST(Findbkg, AgreesWithSortBasedEstimate) {
  std::mt19937 gen(3);
  std::normal_distribution<float> bg(100.0f, 5.0f);
  std::uniform_real_distribution<float> spot(200.0f, 5000.0f);
  // Shared by all trials and larger than the longest input, 2 + 19 * 199 = 3783 values.
  std::vector<float> work(4000);
  for (int trial = 0; trial < 20; ++trial) {
    const int n = 2 + trial * 199;
    std::vector<float> a(n);
    // One value in ten is at least 200, some twenty standard deviations above the background.
    // Rounding the rest produces ties.
    for (int i = 0; i < n; ++i) a[i] = (i % 10 == 3) ? spot(gen) : std::round(bg(gen));
    // Reference: median and MAD from fully sorted copies.
    std::vector<float> s = a;
    std::sort(s.begin(), s.end());
    // Lower median, counted from 0: n = 2 gives 0 and n = 201 gives 100.
    const size_t k = (n + 1) / 2 - 1;
    const float m = s[k];
    std::vector<float> d(n);
    for (int i = 0; i < n; ++i) d[i] = std::abs(a[i] - m);
    std::sort(d.begin(), d.end());
    const float cut = 3.0f * (1.4826f * d[k]);
    // The median deviates from itself by 0 and so always passes the cut. That makes it a valid
    // start for the maximum and keeps nb at 1 or more for the division below.
    double sum = 0, sum2 = 0, mx = m;
    int nb = 0;
    for (float v : a)
      if (std::abs(v - m) <= cut) {
        ++nb;
        sum += v;
        mx = std::max<double>(mx, v);
      }
    const double mean = sum / nb;
    for (float v : a)
      if (std::abs(v - m) <= cut) sum2 += (v - mean) * (v - mean);

    std::vector<float> b = a;
    const Background got = findbkg(b, work);
    EXPECT_EQ(got.n, nb);
    EXPECT_NEAR(got.mean, mean, 1e-5 * std::abs(mean));
    // With one accepted value nb - 1 is zero. This happens at n = 2 when the values differ: the
    // MAD is 0 and only the lower one passes.
    if (nb > 1) {
      EXPECT_NEAR(got.sigma, std::sqrt(sum2 / (nb - 1)), 1e-4 * (1 + std::sqrt(sum2 / nb)));
    }
    EXPECT_EQ(got.max, mx);
    // The values are rearranged, not changed, with the median in place.
    EXPECT_EQ(b[k], m);
    // Sorted only after b[k] is checked, since sorting would itself put the median there.
    std::sort(b.begin(), b.end());
    EXPECT_EQ(b, s);
  }
}

}  // namespace
}  // namespace zirp
