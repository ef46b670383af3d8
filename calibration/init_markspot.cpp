// Spot-pixel marking (see init_markspot.hpp). Rows are fed to the window
// sums one at a time; after row y the pixels of row y - NBY are tested.
#include "calibration/init_markspot.hpp"

#include <cmath>
#include <cstddef>

#include "calibration/init_window_sums.hpp"
#include "image/image_types.hpp"

namespace zirp {

SpotMarks markspot(std::span<const float> GAINTAB, float c, int32_t NBX, int32_t NBY, int32_t NX,
                   int32_t NY, std::span<const int32_t> dark, std::span<const int32_t> image,
                   std::span<int32_t> LABELS) {
  SpotMarks marks;
  const int32_t w = 2 * NBX + 1, h = 2 * NBY + 1;
  if (w < 1 || h < 1 || NX < w || NY < h) return marks;
  const float T = 1.0f + 2.0f * c / std::sqrt(static_cast<float>(w * h));
  const size_t nx = static_cast<size_t>(NX);

  int64_t valid = 0;  // pixels whose label is not -3
  WindowSums<3> sums(NX, w, h);
  for (int32_t y = 1; y <= NY; ++y) {
    const size_t row = static_cast<size_t>(y - 1) * nx;
    const int32_t* v = image.data() + row;
    const int32_t* d = dark.data() + row;
    int32_t* lab = LABELS.data() + row;
    double* m = sums.row(0);
    double* s1 = sums.row(1);
    double* s2 = sums.row(2);
    for (size_t i = 0; i < nx; ++i) {
      const bool use = v[i] >= 0;
      const double e = use ? static_cast<double>(int64_t{v[i]} - d[i]) : 0.0;
      m[i] = use ? 1.0 : 0.0;
      s1[i] = e;
      s2[i] = e * e;
      const bool none = v[i] == kNoPixel;
      lab[i] = none ? kNoPixel : 0;
      valid += !none;
    }
    sums.add_row();
    if (y <= NBY) continue;

    // Row q = y - NBY, columns x - NBX for x = NBX + 1 .. NX.
    const size_t qrow = static_cast<size_t>(y - NBY - 1) * nx;
    const double* wm = sums.window(0);
    const double* w1 = sums.window(1);
    const double* w2 = sums.window(2);
    int32_t* qlab = LABELS.data() + qrow;
    const float* gain = GAINTAB.data() + qrow;
    for (size_t i = static_cast<size_t>(NBX); i < nx; ++i) {
      const size_t q = i - static_cast<size_t>(NBX);
      const double n = wm[i], S1 = w1[i];
      if (qlab[q] == kNoPixel || !(S1 > 0.0) || !(n > 2.0)) continue;
      const double mu = S1 / n;
      const double V = (w2[i] / n - mu * mu) * n / (n - 1.0);
      if (static_cast<double>(gain[q] * T) < V / mu) {
        qlab[q] = static_cast<int32_t>(qrow + q + 1);
        ++marks.MSPOT;
      }
    }
  }
  marks.MBKG = static_cast<int32_t>(valid - marks.MSPOT);
  return marks;
}

}  // namespace zirp
