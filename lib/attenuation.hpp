// X-ray attenuation coefficients (1/mm) of the silicon sensor and of air
// as functions of the wavelength (Angstrom): a series in the inverse photon
// energy E = 12398.424 / lambda (eV), K (C0 + sum_n Cn / E^n), evaluated in
// double precision and returned in single precision. Used when the
// absorption is not given in the input.
#pragma once

namespace zirp {

// Attenuation coefficient of silicon; 0 when lambda <= 0.
float silicon(float lambda);
// Attenuation coefficient of air; 0 when lambda <= 0.
float luft(float lambda);

}  // namespace zirp
