// Fitted attenuation series of silicon and air, summed by Horner's rule in
// x = 1 / E from the highest coefficient down.
#include "lib/attenuation.hpp"

#include <array>
#include <span>

namespace zirp {
namespace {

constexpr float kHcOverE = 12398.424f;  // eV Angstrom

constexpr double kSiliconK = 0.002329999813809991;
// Element n multiplies x^n, so the order matters. At lambda = 1, x is about 8.07e-5 and terms 1
// and 2 are about -1340 and +3671; such terms largely cancel, and single precision would lose
// digits of the sum.
constexpr std::array<double, 12> kSilicon = {
    197.62520098879835,     -16614594.318533115,    564361564384.7299,
    -7643536388565457.0,    1.3644896952731433e+20, -1.1552779955361507e+24,
    6.54437868680841e+27,   -2.5301610208172046e+31, 6.549053315358436e+34,
    -1.0820707197640958e+38, 1.028487477708895e+41,  -4.266360229417953e+43};

constexpr double kAirK = 1.6216458789131138e-06;
constexpr std::array<double, 14> kAir = {
    76.556865299381,        -10644892.19603524,     641480701019.7292,
    -2.187526335453236e+16, 4.8847083617199076e+20, -7.187659896386673e+24,
    7.366850940837521e+28,  -5.343816800615522e+32, 2.751421941810173e+36,
    -9.956354586582406e+39, 2.466346961417453e+43,  -3.9669763964045066e+46,
    3.7177550326943964e+49, -1.5345271477584667e+52};

float series(float lambda, double k, std::span<const double> c) {
  // Keeps a zero wavelength out of the division below.
  if (lambda <= 0.0f) return 0.0f;
  // The energy is formed in single precision and only then widened, so its rounding is part of the
  // result.
  const double x = 1.0 / static_cast<double>(kHcOverE / lambda);
  double sum = 0.0;
  // The test precedes the decrement, so the unsigned index runs from size - 1 down to 0.
  for (size_t i = c.size(); i-- > 0;) sum = sum * x + c[i];
  return static_cast<float>(k * sum);
}

}  // namespace

float silicon(float lambda) { return series(lambda, kSiliconK, kSilicon); }

float luft(float lambda) { return series(lambda, kAirK, kAir); }

}  // namespace zirp
