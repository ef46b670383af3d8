// Running sums over a moving window of w columns by h rows of a row-major
// image, for K per-pixel quantities at once (double precision).
//
// The image is fed row by row: the caller fills every contribution of the
// next row (row(k), nx values each) and calls add_row(). Afterwards
// window(k)[i] is the sum of quantity k over the window whose bottom-right
// pixel is column i (0-based) of that row: columns max(0, i - w + 1)..i of
// the last min(h, rows fed) rows. Near the top and left borders the window
// is thus cut.
//
// Column sums over the last h rows are kept by adding the entering row and
// subtracting the leaving one (stored in a ring of h + 1 rows), then each
// row's window sums are a running sum along the row over the column sums.
// Every contribution enters once and leaves once, so the cost per pixel is
// fixed whatever w and h; the sums never read the image back, so the image
// may be overwritten behind the window. With integer-valued contributions
// whose sums stay below 2^53 every sum is exact.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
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
        column_(K * nx_, 0.0),
        window_(K * nx_, 0.0) {}

  // Contributions of quantity k of the row to be added (nx values).
  double* row(size_t k) { return slot(next_) + k * nx_; }

  // Takes the filled row in and computes its window sums.
  void add_row() {
    // The row that leaves the window: h rows before the new one (zeros
    // while fewer than h rows were fed).
    const size_t leaving = (next_ + 1) % slots_;
    for (size_t k = 0; k < K; ++k) {
      const double* in = slot(next_) + k * nx_;
      const double* out = slot(leaving) + k * nx_;
      double* col = column_.data() + k * nx_;
      for (size_t i = 0; i < nx_; ++i) col[i] += in[i] - out[i];
    }
    // The leaving slot takes the next row. Slots not yet written hold zeros,
    // so the first h rows subtract nothing.
    next_ = leaving;
    along_rows();
  }

  const double* window(size_t k) const { return window_.data() + k * nx_; }

 private:
  double* slot(size_t s) { return ring_.data() + s * K * nx_; }

  // window(i) = column(i) + ... + column(i - w + 1), cut at column 0; the K
  // running sums advance side by side.
  void along_rows() {
    std::array<double, K> run{};
    std::array<const double*, K> col;
    std::array<double*, K> out;
    for (size_t k = 0; k < K; ++k) {
      col[k] = column_.data() + k * nx_;
      out[k] = window_.data() + k * nx_;
    }
    const size_t head = std::min(w_, nx_);
    for (size_t i = 0; i < head; ++i)
      for (size_t k = 0; k < K; ++k) out[k][i] = run[k] += col[k][i];
    for (size_t i = head; i < nx_; ++i)
      for (size_t k = 0; k < K; ++k) out[k][i] = run[k] += col[k][i] - col[k][i - w_];
  }

  size_t nx_;
  size_t w_;
  size_t slots_;
  size_t next_ = 0;  // slot of the row to be filled
  std::vector<double> ring_;
  std::vector<double> column_;
  std::vector<double> window_;
};

}  // namespace zirp
