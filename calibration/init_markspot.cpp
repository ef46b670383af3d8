// Spot-pixel marking (see init_markspot.hpp). Rows are fed to the window
// sums one at a time; after row y the pixels of row y - NBY are tested.
#include "calibration/init_markspot.hpp"

#include <array>
#include <cmath>
#include <cstddef>

#include "image/image_types.hpp"

namespace zirp {

SpotMarker::SpotMarker(std::span<const float> GAINTAB, float c, int32_t NBX, int32_t NBY,
                       int32_t NX, int32_t NY, std::span<const int32_t> dark,
                       std::span<const int32_t> image, std::span<int32_t> LABELS)
    : gain_(GAINTAB), dark_(dark), image_(image), labels_(LABELS), nbx_(NBX), nby_(NBY), nx_(NX) {
  const int32_t w = 2 * NBX + 1, h = 2 * NBY + 1;
  // The ring length follows from the span: 400 labels with NX = 100 make 4 rows. The guard avoids
  // a division by zero.
  if (NX >= 1) label_rows_ = static_cast<int32_t>(LABELS.size() / static_cast<size_t>(NX));
  // More than NBY label rows are needed so that row y - NBY is still held when row y is written.
  fits_ = w >= 1 && h >= 1 && NX >= w && NY >= h && label_rows_ > NBY;
  if (!fits_) return;
  // With NBX = NBY = 3 and c = 3 the window has 49 pixels, so T = 1 + 6 / 7, about 1.857.
  T_ = 1.0f + 2.0f * c / std::sqrt(static_cast<float>(w * h));
  sums_.emplace(NX, w, h);
}

// Untested border pixels keep label 0 and so count as background.
SpotMarks SpotMarker::marks() const {
  return {static_cast<int32_t>(valid_ - mspot_), mspot_};
}

void SpotMarker::add_row(int32_t y) {
  const size_t nx = static_cast<size_t>(nx_);
  const size_t row = static_cast<size_t>(y - 1) * nx;
  const int32_t* v = image_.data() + row;
  const int32_t* d = dark_.data() + row;
  int32_t* lab = label_row(y);
  WindowSums<3>& sums = *sums_;
  double* m = sums.row(0);
  double* s1 = sums.row(1);
  double* s2 = sums.row(2);
  int64_t valid = 0;
  for (size_t i = 0; i < nx; ++i) {
    const bool use = v[i] >= 0;
    // Subtracting in 64 bits keeps a large value minus a negative dark from overflowing.
    const double e = use ? static_cast<double>(int64_t{v[i]} - d[i]) : 0.0;
    m[i] = use ? 1.0 : 0.0;
    s1[i] = e;
    s2[i] = e * e;
    const bool none = v[i] == kNoPixel;
    // Labels are set before the test below because with NBY = 0 the row tested is this same one. A
    // negative value other than kNoPixel stays out of the sums yet gets label 0.
    lab[i] = none ? kNoPixel : 0;
    valid += !none;
  }
  valid_ += valid;
  // These rows have no row y - NBY to test, but the sums still need them.
  if (y <= nby_) {
    sums.add_row([](size_t, const std::array<double, 3>&) {});
    return;
  }
  // Pixel q = (x - NBX, y - NBY) of window column x. With m > 2 and
  // S1 > 0, GAINTAB T < V / mu is GAINTAB T (m - 1) S1 < m S2 - S1^2.
  const size_t qrow = static_cast<size_t>(y - nby_ - 1) * nx;
  int32_t* qlab = label_row(y - nby_);
  const float* gain = gain_.data() + qrow;
  const size_t nbx = static_cast<size_t>(nbx_);
  const float T = T_;
  int32_t marked = 0;
  sums.add_row([&](size_t i, const std::array<double, 3>& sum) {
    if (i < nbx) return;
    const size_t q = i - nbx;
    const double n = sum[0], S1 = sum[1];
    if (qlab[q] == kNoPixel || !(S1 > 0.0) || !(n > 2.0)) return;
    // For window values 0, 0, 0, 8 this reads GAINTAB T * 3 * 8 < 4 * 64 - 64, that is GAINTAB T <
    // 8, which equals V / mu = 16 / 2.
    if (static_cast<double>(gain[q] * T) * (n - 1.0) * S1 < n * sum[2] - S1 * S1) {
      // The number counts from the image start, not the ring: row 3, column 5 at NX = 100 gives
      // 205. It is the starting label connect expects.
      qlab[q] = static_cast<int32_t>(qrow + q + 1);
      ++marked;
    }
  });
  mspot_ += marked;
}

SpotMarks markspot(std::span<const float> GAINTAB, float c, int32_t NBX, int32_t NBY, int32_t NX,
                   int32_t NY, std::span<const int32_t> dark, std::span<const int32_t> image,
                   std::span<int32_t> LABELS) {
  SpotMarker marker(GAINTAB, c, NBX, NBY, NX, NY, dark, image, LABELS);
  // Without a fit sums_ is empty and add_row would dereference it; LABELS is left as it was.
  if (!marker.fits()) return {};
  for (int32_t y = 1; y <= NY; ++y) marker.add_row(y);
  return marker.marks();
}

}  // namespace zirp
