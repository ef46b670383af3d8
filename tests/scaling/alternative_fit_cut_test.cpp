// The cut of the alternative indexings by their fit, on a near-miss
// lattice: an orthorhombic image cell whose a and b are close, against an
// orthorhombic target whose a and b are close too. The image matches the
// target as it stands (fit1) and with a and b exchanged (fit2); the search
// keeps the second only when fit2 <= max(3 fit1, 0.01).
//
// Worked by hand, with reciprocal axes (1/A): target a* = 1/50 = 0.02,
// b* = 1/52, c* = 1/80, delta = a* - b* = 1/50 - 1/52; image a* = 0.02 - x,
// b* = 1/52 + x, c* = 1/80, x = delta / (1 + k). Axes along axes, so the
// best rotation of either match turns axes onto axes and leaves only the
// length misfits:
//   as it stands:        E1 = x^2 + x^2,                 fit1 ~ x
//   a and b exchanged:   E2 = (delta - x)^2 + (delta - x)^2, fit2 ~ delta - x = k x,
// both divided by the same sqrt(3) and cube root of the target's
// reciprocal volume (1/(50 x 52 x 80))^(1/3) = 0.016878. So fit2 = k fit1:
//   k = 2.5: x = 2.198e-4, fit1 = x sqrt(2/3) / 0.016878 = 0.01063,
//            fit2 = 0.02658 <= 3 fit1 = 0.03190: two alternatives;
//   k = 3.5: x = 1.709e-4, fit1 = 0.00827, fit2 = 0.02894 > 3 fit1 = 0.02481: one.
// Every other match puts a* or b* onto a longer lattice vector (b* + c* at
// 0.02294 is the nearest) and misfits by 0.0031 1/A in length alone, a fit
// above 0.1.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "lib/diffraction_fixture.hpp"
#include "scaling/alternative_indexings.hpp"

namespace zirp {
namespace {

// DIFPARM whose basis vectors are the columns of `basis`.
Difparm difparm_of(const test::M3& basis) {
  Difparm d{};
  d[2] = 1.0f;
  for (int v = 0; v < 3; ++v)
    for (int c = 0; c < 3; ++c)
      d[static_cast<size_t>(DifparmLayout::basis + 3 * v + c)] = static_cast<float>(basis[static_cast<size_t>(3 * v + c)]);
  return d;
}

TEST(AlternativeFitCut, NearMissLatticeKeepsTheExchangeWithinThreeTimesTheBestFit) {
  const Cell target{50.0f, 52.0f, 80.0f, 90.0f, 90.0f, 90.0f};
  const double delta = 1.0 / 50.0 - 1.0 / 52.0;
  struct Row {
    double k;       // fit2 / fit1
    int32_t count;  // alternatives kept
  };
  for (const Row row : {Row{2.5, 2}, Row{3.5, 1}}) {
    SCOPED_TRACE(row.k);
    const double x = delta / (1.0 + row.k);
    const std::array<double, 6> cell{1.0 / (1.0 / 50.0 - x), 1.0 / (1.0 / 52.0 + x), 80.0, 90.0, 90.0, 90.0};
    const test::M3 basis = test::compose(test::rotation({0.3, -0.5, 0.81}, 37.0), test::standard_basis(cell));
    AlternativeIndexings a;
    altidx(16, difparm_of(basis), 16, target, kMaxAlternatives, a);
    ASSERT_EQ(a.NALT, row.count);
    EXPECT_EQ(a.divisor, 1);
    // The best match keeps a, b and c in place (up to the signs of a 2-fold
    // rotation of P222); the second exchanges a and b.
    const ReindexMatrix& m1 = a.matrix[0];
    EXPECT_EQ(std::abs(m1[0]) + std::abs(m1[5]) + std::abs(m1[10]), 3);
    EXPECT_EQ(std::abs(m1[1]) + std::abs(m1[2]) + std::abs(m1[4]) + std::abs(m1[6]) + std::abs(m1[8]) + std::abs(m1[9]), 0);
    if (row.count == 2) {
      const ReindexMatrix& m2 = a.matrix[1];
      EXPECT_EQ(std::abs(m2[1]) + std::abs(m2[4]) + std::abs(m2[10]), 3);
      EXPECT_EQ(std::abs(m2[0]) + std::abs(m2[2]) + std::abs(m2[5]) + std::abs(m2[6]) + std::abs(m2[8]) + std::abs(m2[9]), 0);
    }
  }
}

}  // namespace
}  // namespace zirp
