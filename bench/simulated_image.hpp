// A simulated detector image for the speed measurements: Poisson
// background of a few counts, one pixel in 300 with a Bragg spot of up to
// 10^6 counts (exponential, mean 3000), and the gaps between modules of
// 487 x 195 pixels marked -1.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace zirp::bench {

inline std::vector<int32_t> simulated_image(int nx, int ny, unsigned seed, double background_mean) {
  std::mt19937 rng(seed);
  std::poisson_distribution<int32_t> background(background_mean);
  std::exponential_distribution<double> spot(1.0 / 3000.0);
  std::uniform_int_distribution<int> pick(0, 299);
  std::vector<int32_t> v(static_cast<size_t>(nx) * ny);
  for (int y = 0; y < ny; ++y) {
    for (int x = 0; x < nx; ++x) {
      int32_t c = background(rng);
      if (pick(rng) == 0) c += static_cast<int32_t>(std::min(spot(rng), 1.0e6));
      if (x % 494 >= 487 || y % 212 >= 195) c = -1;  // gaps between modules
      v[static_cast<size_t>(y) * nx + x] = c;
    }
  }
  return v;
}

}  // namespace zirp::bench
