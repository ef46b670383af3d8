// Window mean (see init_fsmooth.hpp). Row y is copied and fed to the window
// sums; once the windows of row y are complete, their means are assigned
// to row y - NBY (rows 1..NBY + 1 at the first complete row, the last NBY
// rows too at row NY).
#include "calibration/init_fsmooth.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "calibration/init_window_sums.hpp"

namespace zirp {

void fsmooth(int32_t NBX, int32_t NBY, int32_t NX, int32_t NY, std::span<const float> in,
             std::span<float> out) {
  const size_t npix = static_cast<size_t>(std::max(NX, 0)) * static_cast<size_t>(std::max(NY, 0));
  if (in.data() != out.data()) std::copy_n(in.begin(), npix, out.begin());
  const int32_t w = 2 * NBX + 1, h = 2 * NBY + 1;
  if (w < 1 || h < 1 || NX < w || NY < h) return;

  const size_t nx = static_cast<size_t>(NX);
  const size_t first = static_cast<size_t>(w - 1);  // column of the first complete window
  std::vector<float> mean(nx);
  WindowSums<2> sums(NX, w, h);
  for (int32_t y = 1; y <= NY; ++y) {
    // Contributions of row y, read before any assignment reaches it.
    const float* v = out.data() + static_cast<size_t>(y - 1) * nx;
    double* n = sums.row(0);
    double* s = sums.row(1);
    for (size_t i = 0; i < nx; ++i) {
      const bool valid = v[i] >= 0.0f;
      n[i] = valid ? 1.0 : 0.0;
      s[i] = valid ? static_cast<double>(v[i]) : 0.0;
    }
    if (y < h) {
      sums.add_row([](size_t, const std::array<double, 2>&) {});
      continue;
    }
    sums.add_row([&](size_t i, const std::array<double, 2>& sum) {
      if (i >= first) mean[i] = sum[0] > 0.0 ? static_cast<float>(sum[1] / sum[0]) : -1.0f;
    });

    // Rows and columns that take the means of this row's windows: column
    // i - NBX of window column i, widened to the border at both ends.
    const int32_t y1 = y == h ? 1 : y - NBY;
    const int32_t y2 = y == NY ? NY : y - NBY;
    for (int32_t r = y1; r <= y2; ++r) {
      float* o = out.data() + static_cast<size_t>(r - 1) * nx;
      for (size_t i = first; i < nx; ++i) {
        const size_t centre = i - static_cast<size_t>(NBX);
        const size_t c1 = i == nx - 1 ? nx - 1 : centre;
        for (size_t col = i == first ? 0 : centre; col <= c1; ++col)
          if (o[col] >= 0.0f) o[col] = mean[i];
      }
    }
  }
}

}  // namespace zirp
