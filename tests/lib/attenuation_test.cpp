// Attenuation coefficients of the silicon sensor and of air against the
// NIST tables of X-ray mass attenuation and mass energy-absorption
// coefficients (Hubbell and Seltzer, NIST Standard Reference Database 126:
// silicon, Z = 14, and air, dry, near sea level), converted to 1/mm with
// the densities of silicon (2.33 g/cm3) and of that air (1.205e-3 g/cm3).
//
// The coefficients are a fitted series, not the table itself; the
// tolerances say how closely the fit follows the table. For silicon it
// follows the energy-absorption coefficient (the photons the sensor takes
// up) to within 3 % from 4 to 30 keV. For air it follows the attenuation
// coefficient to within 15 % from 8 to 15 keV, the usual range of
// wavelengths (0.8 to 1.55 Angstrom), and less closely outside it.
#include "lib/attenuation.hpp"

#include <gtest/gtest.h>

namespace zirp {
namespace {

constexpr float kElectronVoltAngstrom = 12398.424f;

float wavelength(float kev) { return kElectronVoltAngstrom / (kev * 1000.0f); }

TEST(Attenuation, SiliconFollowsThePublishedEnergyAbsorption) {
  struct Row {
    float kev;
    float mu_en;  // cm2/g
  };
  const Row rows[] = {{4, 440.0f}, {5, 238.5f},  {6, 143.2f},  {8, 62.84f},
                      {10, 32.75f}, {15, 9.794f}, {20, 4.076f}, {30, 1.164f}};
  for (const Row& r : rows) {
    const float per_mm = r.mu_en * 2.33f / 10.0f;
    EXPECT_NEAR(silicon(wavelength(r.kev)), per_mm, 0.03f * per_mm) << r.kev << " keV";
  }
}

TEST(Attenuation, AirFollowsThePublishedAttenuation) {
  struct Row {
    float kev;
    float mu;  // cm2/g
  };
  const Row rows[] = {{8, 9.921f}, {10, 5.120f}, {15, 1.614f}};
  for (const Row& r : rows) {
    const float per_mm = r.mu * 1.205e-3f / 10.0f;
    EXPECT_NEAR(luft(wavelength(r.kev)), per_mm, 0.15f * per_mm) << r.kev << " keV";
  }
}

TEST(Attenuation, NoWavelengthNoAttenuation) {
  for (float bad : {0.0f, -1.0f}) {
    EXPECT_EQ(silicon(bad), 0.0f);
    EXPECT_EQ(luft(bad), 0.0f);
  }
}

}  // namespace
}  // namespace zirp
