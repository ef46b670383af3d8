// Running sums over a moving window of w columns by h rows of a row-major
// image, for K per-pixel quantities at once, in double precision.
//
// The image is fed row by row: the caller fills every contribution of the
// next row (row(k), nx values each) and calls add_row(visit), which hands
// every column i (0-based) of that row to `visit` with the sums of each
// quantity over the window whose bottom-right pixel it is: columns
// max(0, i - w + 1)..i of the last min(h, rows fed) rows. Near the top and
// left borders the window is thus cut.
//
// Column sums over the last h rows are kept by adding the entering row and
// subtracting the leaving one (stored in a ring of h + 1 rows); each row's
// window sums are then running sums along the row over the column sums.
// Every contribution enters once and leaves once, so the cost per pixel is
// fixed whatever w and h; the sums never read the image back, so the image
// may be overwritten behind the window. Integer contributions give exact
// sums while the sums stay below 2^53.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zirp {

template <size_t K>
class WindowSums {
 public:
  // nx >= 1, w >= 1, h >= 1.
  WindowSums(int32_t nx, int32_t w, int32_t h)
      : nx_(static_cast<size_t>(nx)),
        w_(static_cast<size_t>(w)),
        slots_(static_cast<size_t>(h) + 1),
        ring_(slots_ * K * nx_, 0.0),
        column_(K * (w_ + nx_), 0.0) {}

  // Contributions of quantity k of the row to be added (nx values).
  double* row(size_t k) { return slot(next_) + k * nx_; }

  // Takes the filled row in, then calls visit(i, sums) for every column i
  // of the row in order, sums[k] being the window sum of quantity k.
  template <class Visit>
  void add_row(Visit&& visit) {
    // The row that leaves the window: h rows before the new one (zeros
    // while fewer than h rows were fed).
    const size_t leaving = (next_ + 1) % slots_;
    for (size_t k = 0; k < K; ++k)
      add_difference(column(k) + w_, slot(next_) + k * nx_, slot(leaving) + k * nx_, nx_);
    // The leaving slot takes the next row. Slots not yet written hold zeros,
    // so the first h rows subtract nothing.
    next_ = leaving;
    along_row(visit);
  }

 private:
  double* slot(size_t s) { return ring_.data() + s * K * nx_; }

  // col[i] += in[i] - out[i], two values at a time.
  static void add_difference(double* col, const double* in, const double* out, size_t n) {
    using Pair = double __attribute__((vector_size(16)));
    size_t i = 0;
    for (; i + 2 <= n; i += 2) {
      Pair c, a, b;
      std::memcpy(&c, col + i, sizeof c);
      std::memcpy(&a, in + i, sizeof a);
      std::memcpy(&b, out + i, sizeof b);
      c += a - b;
      std::memcpy(col + i, &c, sizeof c);
    }
    for (; i < n; ++i) col[i] += in[i] - out[i];
  }
  // Column sums of quantity k, after w zeros (so that column i - w of the
  // first columns reads 0).
  double* column(size_t k) { return column_.data() + k * (w_ + nx_); }

  // window(i) = window(i - 1) + column(i) - column(i - w).
  template <class Visit>
  void along_row(Visit& visit) {
    std::array<const double*, K> col;  // padded: column i is col[k][w + i]
    for (size_t k = 0; k < K; ++k) col[k] = column(k);
    std::array<double, K> run{};
    for (size_t x = 0; x < nx_; ++x) {
#pragma GCC unroll 4
      for (size_t k = 0; k < K; ++k) run[k] += col[k][w_ + x] - col[k][x];
      visit(x, run);
    }
  }

  size_t nx_;
  size_t w_;
  size_t slots_;
  size_t next_ = 0;  // slot of the row to be filled
  std::vector<double> ring_;
  std::vector<double> column_;
};

}  // namespace zirp
