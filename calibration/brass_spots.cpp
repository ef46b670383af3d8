// The spot search of the brass-plate calibration (see brass_plate.hpp).
//
// A pixel is the greatest of its 9 x 9 window exactly when it equals the
// window's maximum, taken as the maximum over 9 rows of each row's maximum
// over 9 columns. The row maxima of the 9 rows around the current row are
// kept in a ring, so every pixel costs a fixed number of comparisons
// however flat the image. The strongest MXHOLE candidates are kept in a
// list sorted once it is first full; a later, stronger candidate takes the
// place of the weakest and is inserted at its rank.
//
// Close spots are dropped with a grid of cells at least `radius` wide, so
// each spot is compared with the kept spots of its 3 x 3 cells only.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "calibration/brass_plate.hpp"
#include "lib/fatal.hpp"
#include "lib/sorting.hpp"

namespace zirp {
namespace {

constexpr int32_t kHalf = 4;  // window half-width
constexpr int32_t kWidth = 2 * kHalf + 1;

// Sorts by weight, descending (qsort2).
void sort_by_weight(std::vector<BrassSpot>& spots) {
  std::vector<Vec3> v(spots.size());
  std::vector<float> key(spots.size());
  for (size_t i = 0; i < spots.size(); ++i) {
    v[i] = {spots[i].x, spots[i].y, 0.0f};
    key[i] = spots[i].weight;
  }
  qsort2(v, key);
  for (size_t i = 0; i < spots.size(); ++i) spots[i] = {v[i][0], v[i][1], key[i]};
}

// The weight and centroid of the window around pixel (x, y), 1-based.
BrassSpot window_spot(const int32_t* image, int32_t NX, int32_t x, int32_t y, int32_t K) {
  int64_t w = 0, sx = 0, sy = 0;
  for (int32_t dy = -kHalf; dy <= kHalf; ++dy) {
    const int32_t* row = image + static_cast<ptrdiff_t>(y - 1 + dy) * NX + (x - 1);
    for (int32_t dx = -kHalf; dx <= kHalf; ++dx) {
      const int64_t e = static_cast<int64_t>(row[dx]) - K;
      if (e <= 0) continue;
      w += e;
      sx += dx * e;
      sy += dy * e;
    }
  }
  const double W = static_cast<double>(w);
  return {static_cast<float>(x + static_cast<double>(sx) / W),
          static_cast<float>(y + static_cast<double>(sy) / W), static_cast<float>(W)};
}

// The strongest `limit` candidates.
class CandidateList {
 public:
  explicit CandidateList(size_t limit) : limit_(limit) {}

  void offer(const BrassSpot& s) {
    if (spots_.size() < limit_) {
      spots_.push_back(s);
      if (spots_.size() == limit_) sort_by_weight(spots_);
      return;
    }
    if (!(s.weight > spots_.back().weight)) return;
    // The weakest goes; the new one follows every spot at least as strong.
    spots_.pop_back();
    const auto at = std::upper_bound(spots_.begin(), spots_.end(), s.weight,
                                     [](float w, const BrassSpot& t) { return w > t.weight; });
    spots_.insert(at, s);
  }

  std::vector<BrassSpot> finish() {
    if (spots_.size() >= 2 && spots_.size() < limit_) sort_by_weight(spots_);
    for (size_t i = 1; i < spots_.size(); ++i)
      if (spots_[i].weight > spots_[i - 1].weight) internal_error(" ASSERT VIOLATION IN \"CORTEX\"");
    return std::move(spots_);
  }

 private:
  size_t limit_;
  std::vector<BrassSpot> spots_;
};

}  // namespace

int32_t brass_candidates(std::span<const int32_t> image, int32_t NX, int32_t NY, int32_t K,
                         int32_t MXHOLE, std::vector<BrassSpot>& spots) {
  spots.clear();
  if (NX <= 2 * kHalf || NY <= 2 * kHalf || MXHOLE < 1) return -1;
  const size_t nx = static_cast<size_t>(NX);
  if (image.size() < nx * static_cast<size_t>(NY)) return -1;
  const int32_t* img = image.data();

  // ring[(y - 1) % 9] holds, for x = 5..NX - 4 (at x - 1), the maximum of
  // row y over x - 4..x + 4.
  std::vector<int32_t> ring(kWidth * nx);
  std::vector<int32_t> window(nx);
  auto row_maxima = [&](int32_t y) {
    const int32_t* row = img + static_cast<size_t>(y - 1) * nx;
    int32_t* out = ring.data() + static_cast<size_t>((y - 1) % kWidth) * nx;
    for (int32_t x = kHalf + 1; x <= NX - kHalf; ++x) {
      int32_t m = row[x - 1 - kHalf];
      for (int32_t k = 1; k < kWidth; ++k) m = std::max(m, row[x - 1 - kHalf + k]);
      out[x - 1] = m;
    }
  };
  for (int32_t y = 1; y < kWidth; ++y) row_maxima(y);

  CandidateList list(static_cast<size_t>(MXHOLE));
  for (int32_t y = kHalf + 1; y <= NY - kHalf; ++y) {
    row_maxima(y + kHalf);
    const int32_t x0 = kHalf + 1, x1 = NX - kHalf;
    std::copy(ring.begin() + (x0 - 1), ring.begin() + x1, window.begin() + (x0 - 1));
    for (int32_t r = 1; r < kWidth; ++r) {
      const int32_t* m = ring.data() + static_cast<size_t>(r) * nx;
      for (int32_t x = x0; x <= x1; ++x) window[x - 1] = std::max(window[x - 1], m[x - 1]);
    }
    const int32_t* row = img + static_cast<size_t>(y - 1) * nx;
    for (int32_t x = x0; x <= x1; ++x) {
      const int32_t v = row[x - 1];
      if (v > K && v == window[x - 1]) list.offer(window_spot(img, NX, x, y, K));
    }
  }
  spots = list.finish();
  return static_cast<int32_t>(spots.size());
}

void drop_close_spots(std::vector<BrassSpot>& spots, float radius) {
  if (spots.size() < 2) return;
  const float r2 = radius * radius;
  float xmin = spots[0].x, xmax = xmin, ymin = spots[0].y, ymax = ymin;
  for (const BrassSpot& s : spots) {
    xmin = std::min(xmin, s.x);
    xmax = std::max(xmax, s.x);
    ymin = std::min(ymin, s.y);
    ymax = std::max(ymax, s.y);
  }
  // Cells at least `radius` wide, and not more of them than about four
  // per spot.
  const double span_x = static_cast<double>(xmax) - xmin, span_y = static_cast<double>(ymax) - ymin;
  double cell = std::max(static_cast<double>(radius), 1e-6);
  const double most = 4.0 * static_cast<double>(spots.size()) + 16.0;
  const double area_cell = std::sqrt(span_x * span_y / most);
  cell = std::max({cell, area_cell, std::max(span_x, span_y) / most});
  const int64_t cx = static_cast<int64_t>(span_x / cell) + 1;
  const int64_t cy = static_cast<int64_t>(span_y / cell) + 1;
  auto cell_of = [&](float v, float lo, int64_t n) {
    return std::min(static_cast<int64_t>((static_cast<double>(v) - lo) / cell), n - 1);
  };

  std::vector<int32_t> head(static_cast<size_t>(cx * cy), -1);
  std::vector<int32_t> next;
  std::vector<BrassSpot> kept;
  kept.reserve(spots.size());
  next.reserve(spots.size());
  for (const BrassSpot& s : spots) {
    const int64_t i = cell_of(s.x, xmin, cx), j = cell_of(s.y, ymin, cy);
    bool near = false;
    for (int64_t b = std::max<int64_t>(j - 1, 0); b <= std::min(j + 1, cy - 1) && !near; ++b) {
      for (int64_t a = std::max<int64_t>(i - 1, 0); a <= std::min(i + 1, cx - 1) && !near; ++a) {
        for (int32_t k = head[static_cast<size_t>(b * cx + a)]; k >= 0; k = next[k]) {
          const float dx = s.x - kept[k].x, dy = s.y - kept[k].y;
          if (dx * dx + dy * dy < r2) {
            near = true;
            break;
          }
        }
      }
    }
    if (near) continue;
    const size_t c = static_cast<size_t>(j * cx + i);
    next.push_back(head[c]);
    head[c] = static_cast<int32_t>(kept.size());
    kept.push_back(s);
  }
  spots = std::move(kept);
}

}  // namespace zirp
