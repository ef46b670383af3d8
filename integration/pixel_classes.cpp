// One scan over the rows: row y is added to the column sums and row
// y - 2b - 1 taken out in the same pass, then a running sum over the
// columns gives, at column x, the window of columns max(1, x - 2a)..x and
// rows max(1, y - 2b)..y, which belongs to the centre (x - a, y - b).
// The sums of d^2 are kept in 64 bits while no |d| of the image can
// overflow them in any window; a pixel beyond that (a value near 2^31)
// restarts the scan with 128-bit sums. Either way the sums are exact.
#include "integration/pixel_classes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace zirp {
namespace {

using u128 = unsigned __int128;

double to_double(uint64_t v) { return static_cast<double>(v); }
double to_double(u128 v) {
  const uint64_t hi = static_cast<uint64_t>(v >> 64);
  return hi == 0 ? static_cast<double>(static_cast<uint64_t>(v)) : static_cast<double>(v);
}

template <class Wide>
struct WindowSums {
  int64_t n = 0;
  int64_t s1 = 0;
  Wide s2 = 0;
};

// The test of one valid centre with value dp, gain g and its window sums.
template <class Wide>
int8_t centre_class(int64_t dp, float g, const WindowSums<Wide>& s, float zcut, float dcut) {
  const double n = static_cast<double>(s.n);
  const double s1 = static_cast<double>(s.s1);
  const double mu = s1 / n;
  const double var = (to_double(s.s2) / n - mu * mu) * n / (n - 1.0);
  if (!(static_cast<double>(dcut) * g * mu < var)) return 0;
  const float v = static_cast<float>(dp);
  const float m = static_cast<float>((s1 - static_cast<double>(v)) / (n - 1.0));
  float z = 0.0f;
  if (g * m > 0.0f && v > m) z = (v - m) / std::sqrt(g * m);
  return z > zcut ? 2 : 1;
}

// Classes of rows [first, end) (0-based) counted into `out`.
void count_rows(const int8_t* cls, size_t cols, size_t first, size_t end, PixelClassCounts& out) {
  for (size_t i = first * cols; i < end * cols; ++i) {
    out.nclass0 += cls[i] == 0;
    out.nsig += cls[i] > 0;
  }
}

// The largest |d| whose square, times the window's pixel count, stays
// below 2^64: up to it the sums of d^2 of any window fit 64 bits.
uint64_t largest_narrow_difference(int32_t a, int32_t b) {
  const u128 window = static_cast<u128>(2 * a + 1) * static_cast<u128>(2 * b + 1);
  const u128 top = static_cast<u128>(1) << 64;
  auto fits = [&](u128 m) { return window * m * m < top; };
  u128 m = static_cast<u128>(std::sqrt(18446744073709551616.0 / static_cast<double>(window)));
  while (m > 0 && !fits(m)) --m;
  while (fits(m + 1)) ++m;
  return static_cast<uint64_t>(m);
}

// The scan with the sums of d^2 in Wide; false, with nothing complete,
// when a pixel's |d| exceeds `largest`.
template <class Wide>
bool scan(int32_t a, int32_t b, int32_t nx, int32_t ny, float zcut, float dcut,
          const GainRow& gain_row, const int32_t* dark, const int32_t* image, int8_t* cls,
          uint64_t largest, PixclasWork& work, std::vector<Wide>& c2, PixelClassCounts& out) {
  const size_t cols = static_cast<size_t>(nx);
  std::vector<int64_t>& cn = work.n;
  std::vector<int64_t>& c1 = work.s1;
  cn.assign(cols, 0);
  c1.assign(cols, 0);
  c2.assign(cols, 0);
  work.gains.resize(cols);
  const std::span<float> gains(work.gains);
  out = {};
  for (int32_t y = 1; y <= ny; ++y) {
    // Row y in, row y - 2b - 1 out.
    const size_t row = static_cast<size_t>(y - 1) * cols;
    const int32_t* in = image + row;
    const int32_t* din = dark + row;
    uint64_t row_largest = 0;
    for (size_t x = 0; x < cols; ++x) {
      const bool valid = in[x] >= 0;
      cls[row + x] = valid ? 0 : -3;
      const int64_t d = valid ? static_cast<int64_t>(in[x]) - din[x] : 0;
      const uint64_t ad = static_cast<uint64_t>(d < 0 ? -d : d);
      row_largest = std::max(row_largest, ad);
      cn[x] += valid;
      c1[x] += d;
      c2[x] += static_cast<Wide>(ad * ad);
    }
    if (row_largest > largest) return false;
    if (y - 2 * b - 1 >= 1) {
      const size_t out_row = static_cast<size_t>(y - 2 * b - 2) * cols;
      const int32_t* out = image + out_row;
      const int32_t* dout = dark + out_row;
      for (size_t x = 0; x < cols; ++x) {
        const bool valid = out[x] >= 0;
        const int64_t d = valid ? static_cast<int64_t>(out[x]) - dout[x] : 0;
        const uint64_t ad = static_cast<uint64_t>(d < 0 ? -d : d);
        cn[x] -= valid;
        c1[x] -= d;
        c2[x] -= static_cast<Wide>(ad * ad);
      }
    }
    if (y <= b) continue;

    // Centres of row y - b.
    const size_t crow = static_cast<size_t>(y - b - 1) * cols;
    gain_row(y - b, gains);
    WindowSums<Wide> s;
    for (int32_t x = 0; x < nx; ++x) {
      s.n += cn[x];
      s.s1 += c1[x];
      s.s2 += c2[x];
      const int32_t left = x - 2 * a - 1;
      if (left >= 0) {
        s.n -= cn[left];
        s.s1 -= c1[left];
        s.s2 -= c2[left];
      }
      if (x < a) continue;
      const size_t p = crow + static_cast<size_t>(x - a);
      if (cls[p] != 0 || s.s1 <= 0 || s.n < 3) continue;
      const int64_t dp = static_cast<int64_t>(image[p]) - dark[p];
      cls[p] = centre_class(dp, gains[static_cast<size_t>(x - a)], s, zcut, dcut);
    }
    count_rows(cls, cols, static_cast<size_t>(y - b - 1), static_cast<size_t>(y - b), out);
  }
  // The last b rows hold no centre.
  count_rows(cls, cols, static_cast<size_t>(ny - b), static_cast<size_t>(ny), out);
  return true;
}

}  // namespace

PixelClassCounts pixclas(int32_t a, int32_t b, int32_t nx, int32_t ny, float zcut, float dcut,
                         const GainRow& gain_row, std::span<const int32_t> dark,
                         std::span<const int32_t> image, std::span<int8_t> cls, PixclasWork& work) {
  PixelClassCounts out;
  if (2 * a + 1 < 1 || 2 * b + 1 < 1 || 2 * a + 1 > nx || 2 * b + 1 > ny) return out;
  if (!scan<uint64_t>(a, b, nx, ny, zcut, dcut, gain_row, dark.data(), image.data(), cls.data(),
                      largest_narrow_difference(a, b), work, work.s2_64, out)) {
    scan<u128>(a, b, nx, ny, zcut, dcut, gain_row, dark.data(), image.data(), cls.data(),
               std::numeric_limits<uint64_t>::max(), work, work.s2, out);
  }
  return out;
}

PixelClassCounts pixclas(int32_t a, int32_t b, int32_t nx, int32_t ny, float zcut, float dcut,
                         std::span<const float> gainpix, std::span<const int32_t> dark,
                         std::span<const int32_t> image, std::span<int8_t> cls, PixclasWork& work) {
  const size_t cols = static_cast<size_t>(std::max(nx, 0));
  const GainRow rows = [&](int32_t y, std::span<float> gains) {
    std::copy_n(gainpix.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(y - 1) * cols), cols,
                gains.begin());
  };
  return pixclas(a, b, nx, ny, zcut, dcut, rows, dark, image, cls, work);
}

}  // namespace zirp
