// One scan over the rows: row y is added to the column sums (and row
// y - 2b - 1 taken out), then a running sum over the columns gives, at
// column x, the window of columns max(1, x - 2a)..x and rows
// max(1, y - 2b)..y, which belongs to the centre (x - a, y - b).
#include "integration/pixel_classes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zirp {
namespace {

using u128 = unsigned __int128;

double to_double(u128 v) {
  const uint64_t hi = static_cast<uint64_t>(v >> 64);
  return hi == 0 ? static_cast<double>(static_cast<uint64_t>(v)) : static_cast<double>(v);
}

struct WindowSums {
  int64_t n = 0;
  int64_t s1 = 0;
  u128 s2 = 0;
};

// Adds (sign +1) or removes (sign -1) one image row from the column sums.
template <int sign>
void update_columns(int32_t nx, const int32_t* image, const int32_t* dark, PixclasWork& w) {
  for (int32_t x = 0; x < nx; ++x) {
    if (image[x] < 0) continue;
    const int64_t d = static_cast<int64_t>(image[x]) - dark[x];
    const uint64_t ad = static_cast<uint64_t>(d < 0 ? -d : d);
    if constexpr (sign > 0) {
      w.n[x] += 1;
      w.s1[x] += d;
      w.s2[x] += static_cast<u128>(ad * ad);
    } else {
      w.n[x] -= 1;
      w.s1[x] -= d;
      w.s2[x] -= static_cast<u128>(ad * ad);
    }
  }
}

// The test of one centre with value d, gain g and its window sums.
int8_t centre_class(int64_t dp, float g, const WindowSums& s, float zcut, float dcut) {
  const double n = static_cast<double>(s.n);
  const double s1 = static_cast<double>(s.s1);
  const float v = static_cast<float>(dp);
  const float m = static_cast<float>((s1 - static_cast<double>(v)) / (n - 1.0));
  float z = 0.0f;
  if (g * m > 0.0f && v > m) z = (v - m) / std::sqrt(g * m);
  const double mu = s1 / n;
  const double var = (to_double(s.s2) / n - mu * mu) * n / (n - 1.0);
  if (static_cast<double>(dcut) * g * mu < var) return z > zcut ? 2 : 1;
  return 0;
}

}  // namespace

PixelClassCounts pixclas(int32_t a, int32_t b, int32_t nx, int32_t ny, float zcut, float dcut,
                         std::span<const float> gainpix, std::span<const int32_t> dark,
                         std::span<const int32_t> image, std::span<int8_t> cls, PixclasWork& work) {
  PixelClassCounts out;
  if (2 * a + 1 < 1 || 2 * b + 1 < 1 || 2 * a + 1 > nx || 2 * b + 1 > ny) return out;

  const size_t cols = static_cast<size_t>(nx);
  work.n.assign(cols, 0);
  work.s1.assign(cols, 0);
  work.s2.assign(cols, 0);

  for (int32_t y = 1; y <= ny; ++y) {
    const size_t row = static_cast<size_t>(y - 1) * cols;
    for (size_t x = 0; x < cols; ++x) cls[row + x] = image[row + x] < 0 ? kClassUnusable : 0;
    update_columns<+1>(nx, image.data() + row, dark.data() + row, work);
    if (y - 2 * b - 1 >= 1) {
      const size_t out_row = static_cast<size_t>(y - 2 * b - 2) * cols;
      update_columns<-1>(nx, image.data() + out_row, dark.data() + out_row, work);
    }
    if (y <= b) continue;

    // Centres of row y - b.
    const size_t crow = static_cast<size_t>(y - b - 1) * cols;
    WindowSums s;
    for (int32_t x = 0; x < nx; ++x) {
      s.n += work.n[x];
      s.s1 += work.s1[x];
      s.s2 += work.s2[x];
      const int32_t left = x - 2 * a - 1;
      if (left >= 0) {
        s.n -= work.n[left];
        s.s1 -= work.s1[left];
        s.s2 -= work.s2[left];
      }
      if (x < a) continue;
      const size_t p = crow + static_cast<size_t>(x - a);
      if (cls[p] != 0 || s.s1 <= 0 || s.n < 3) continue;
      const int64_t dp = static_cast<int64_t>(image[p]) - dark[p];
      cls[p] = centre_class(dp, gainpix[p], s, zcut, dcut);
    }
  }

  const size_t npix = cols * static_cast<size_t>(ny);
  for (size_t i = 0; i < npix; ++i) {
    out.nclass0 += cls[i] == 0;
    out.nsig += cls[i] > 0;
  }
  return out;
}

}  // namespace zirp
