// Attenuation series of silicon and air against a direct sum of the
// published coefficients, term by term in long double.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lib/attenuation.hpp"

namespace zirp {
namespace {

long double direct_series(float lambda, long double k, const std::vector<long double>& c) {
  const long double e = static_cast<long double>(12398.424f / lambda);
  long double sum = 0, pow = 1;
  for (long double cn : c) {
    sum += cn / pow;
    pow *= e;
  }
  return k * sum;
}

TEST(Attenuation, MatchesCoefficientSeries) {
  const std::vector<long double> si{
      197.62520098879835L,     -16614594.318533115L,    564361564384.7299L,
      -7643536388565457.0L,    1.3644896952731433e+20L, -1.1552779955361507e+24L,
      6.54437868680841e+27L,   -2.5301610208172046e+31L, 6.549053315358436e+34L,
      -1.0820707197640958e+38L, 1.028487477708895e+41L,  -4.266360229417953e+43L};
  const std::vector<long double> air{
      76.556865299381L,        -10644892.19603524L,     641480701019.7292L,
      -2.187526335453236e+16L, 4.8847083617199076e+20L, -7.187659896386673e+24L,
      7.366850940837521e+28L,  -5.343816800615522e+32L, 2.751421941810173e+36L,
      -9.956354586582406e+39L, 2.466346961417453e+43L,  -3.9669763964045066e+46L,
      3.7177550326943964e+49L, -1.5345271477584667e+52L};
  for (float lambda : {0.5f, 0.7749f, 1.0f, 1.2398f, 1.5418f, 2.0f}) {
    const long double s = direct_series(lambda, 0.002329999813809991L, si);
    const long double a = direct_series(lambda, 1.6216458789131138e-06L, air);
    EXPECT_NEAR(silicon(lambda), double(s), 2e-7 * double(s)) << lambda;
    EXPECT_NEAR(luft(lambda), double(a), 2e-7 * double(a)) << lambda;
  }
  // At 1 Angstrom (E = 12398.424 eV): about 3.94 per mm of silicon and
  // 3.39e-4 per mm of air.
  EXPECT_NEAR(silicon(1.0f), 3.9429f, 1e-3f);
  EXPECT_NEAR(luft(1.0f), 3.3883e-4f, 1e-7f);
  for (float bad : {0.0f, -1.0f}) {
    EXPECT_EQ(silicon(bad), 0.0f);
    EXPECT_EQ(luft(bad), 0.0f);
  }
}

}  // namespace
}  // namespace zirp
