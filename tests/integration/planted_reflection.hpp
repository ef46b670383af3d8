// One noise-free planted reflection (spot_fixture.hpp) ready for the
// per-reflection routines: its image (dark 15 plus the photons), dark
// table, classes (2 where the spot holds more than half a photon, 0
// elsewhere), the square of records around it, its reciprocal-lattice
// vector and the frame that diffgeo gives it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "integration/average_profile.hpp"
#include "integration/reflection_geometry.hpp"
#include "spot_fixture.hpp"

namespace zirp::test {

inline Vec3 f3(const V3& v) { return {float(v[0]), float(v[1]), float(v[2])}; }

inline constexpr int32_t kPlantedDark = 15;

struct Planted {
  Detector d;
  Spot spot;
  std::vector<int32_t> image, dark;
  std::vector<int8_t> cls;
  std::vector<HklRecord> records;
  Vec3 h{};
  Mat3 frame{};

  // `reach`: half-size of the square of records around the spot; b0, bx,
  // by the background (photons) and its slope per pixel.
  Planted(const Spot& s, double b0, double bx = 0, double by = 0, int32_t reach = 8) : spot(s) {
    const std::vector<double> mu = expected_photons(d, {s}, b0, bx, by, reach);
    image = image_of(mu, kPlantedDark, 1.0);
    dark.assign(mu.size(), kPlantedDark);
    cls.assign(mu.size(), 0);
    records = square_records(int32_t(std::lround(s.x)), int32_t(std::lround(s.y)), reach);
    for (const HklRecord& r : records)
      if (spot_photons(d, s, r[3], r[4]) > 0.5) at(cls, r) = 2;
    h = f3(sub(d.beam_to(s.x, s.y), d.s0));
    const ReflectionPrediction p = diffgeo(f3(d.s0), float(d.qx), float(d.qy), float(d.orgx),
                                      float(d.orgy), float(d.f), d.ed_f(), h);
    EXPECT_EQ(p.ier, 0);
    frame = p.frame;
  }
  template <class T>
  T& at(std::vector<T>& a, const HklRecord& r) const {
    return a[(r[3] - 1) + size_t(d.nx) * (r[4] - 1)];
  }
  ReflectionProfile profile(const CorrectionTables& xy, float prange, int32_t n,
                            std::vector<float>& slot) const {
    slot.assign(2 * size_t(2 * n + 1) * (2 * n + 1), 0.0f);
    return pix2ewald(records, cls, d.qedsl(), frame, d.nx, image, xy, prange, n, slot);
  }
};

inline CorrectionTables constant_tables(const Detector& d, int32_t x, int32_t y) {
  CorrectionTables t = CorrectionTables::zero(d.nx, d.ny);
  std::fill(t.X.begin(), t.X.end(), x);
  std::fill(t.Y.begin(), t.Y.end(), y);
  return t;
}

}  // namespace zirp::test
