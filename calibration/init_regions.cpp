// Regions of a label image (see init_regions.hpp).
#include "calibration/init_regions.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "lib/fatal.hpp"
#include "lib/hash_table.hpp"

namespace zirp {
namespace {

constexpr float kHole = -1.0f;
constexpr float kNoBackground = -3.0f;

ConnectCounts count_labels(std::span<const int32_t> labels) {
  ConnectCounts c;
  for (const int32_t l : labels) {
    c.zeros += l == 0;
    c.positives += l > 0;
  }
  return c;
}

// Merges the trees of pixels u and v (element numbers); L(p) is the label
// of element p. Labels only ever point to smaller or equal numbers.
void merge(int32_t* L, int32_t u, int32_t v) {
  int32_t a = L[u - 1], b = L[v - 1];
  while (a != b) {
    if (a < b) {
      L[v - 1] = a;
      v = b;
      b = L[b - 1];
    } else {
      L[u - 1] = b;
      u = a;
      a = L[a - 1];
    }
  }
}

// The roots of a label image in increasing order, and their numbers.
class RegionTable {
 public:
  // False when there are more than N roots.
  bool build(int32_t N, std::span<const int32_t> labels) {
    keys_.assign(static_cast<size_t>(N), 0);
    int32_t r = 0;
    for (size_t i = 0; i < labels.size(); ++i) {
      if (labels[i] != static_cast<int32_t>(i + 1)) continue;
      if (r == N) return false;
      keys_[static_cast<size_t>(r++)] = labels[i];
    }
    count_ = r;
    table_.assign(keys_.size(), 0);
    rehash(keys_, table_);
    return true;
  }

  int32_t count() const { return count_; }
  int32_t root(int32_t k) const { return keys_[static_cast<size_t>(k)]; }

  // The region number (0-based) of `root`; -1 when it is not in the table.
  // Neighbouring pixels mostly share a root, so the last answer is kept.
  int32_t find(int32_t root) {
    if (root == last_root_) return last_k_;
    const int32_t slot = hash(keys_, table_, root);
    if (slot < 1) return -1;
    const int32_t entry = table_[static_cast<size_t>(slot - 1)];
    if (entry < 1 || keys_[static_cast<size_t>(entry - 1)] != root) return -1;
    last_root_ = root;
    last_k_ = entry - 1;
    return last_k_;
  }

 private:
  std::vector<int32_t> keys_;
  std::vector<int32_t> table_;
  int32_t count_ = 0;
  int32_t last_root_ = 0;
  int32_t last_k_ = -1;
};

struct Extent {
  int32_t first_column;
  int32_t last_column = 0;
  int32_t last_row = 0;
};

// Running means and population covariances of the background pixels of a
// rectangle (single precision, updated pixel by pixel).
struct PlaneFit {
  int32_t m = 0;
  float xm = 0.0f, ym = 0.0f, bm = 0.0f;
  float sxx = 0.0f, syy = 0.0f, sxy = 0.0f, sxb = 0.0f, syb = 0.0f;

  void add(float x, float y, float b) {
    ++m;
    const float w = 1.0f / static_cast<float>(m);
    const float dx = x - xm, dy = y - ym, db = b - bm;
    xm += dx * w;
    ym += dy * w;
    bm += db * w;
    const float keep = 1.0f - w;
    sxx = (sxx + dx * dx * w) * keep;
    syy = (syy + dy * dy * w) * keep;
    sxy = (sxy + dx * dy * w) * keep;
    sxb = (sxb + dx * db * w) * keep;
    syb = (syb + dy * db * w) * keep;
  }
};

}  // namespace

ConnectCounts connect(int32_t NX, int32_t NY, std::span<int32_t> labels) {
  const ConnectCounts before = count_labels(labels);
  int32_t* L = labels.data();
  const int32_t nx = std::max(NX, 0), ny = std::max(NY, 0);
  for (int32_t y = 1; y <= ny; ++y) {
    for (int32_t x = 1; x <= nx; ++x) {
      const int32_t p = x + nx * (y - 1);
      if (L[p - 1] <= 0) continue;
      if (y > 1 && L[p - nx - 1] > 0) merge(L, p, p - nx);
      if (x > 1 && L[p - 2] > 0) merge(L, p, p - 1);
    }
  }
  // Roots: pixels whose label is their own number. An earlier pixel already
  // points at its root, so at most two steps are taken. (A walk that leaves
  // the positive labels, possible only with a broken merge, shows in the
  // counts below.)
  int32_t regions = 0;
  const int32_t npix = nx * ny;
  for (int32_t p = 1; p <= npix; ++p) {
    int32_t r = L[p - 1];
    if (r <= 0) continue;
    while (r > 0 && L[r - 1] != r) r = L[r - 1];
    L[p - 1] = r;
    regions += r == p;
  }
  ConnectCounts after = count_labels(labels);
  if (after.zeros != before.zeros) internal_error(" !!! ERROR #1 !!! IN \"CONNECT\"");
  if (after.positives != before.positives) internal_error(" !!! ERROR #2 !!! IN \"CONNECT\"");
  after.regions = regions;
  return after;
}

void xset(int32_t N, int32_t NBX, int32_t NBY, int32_t NX, int32_t NY,
          std::span<const int32_t> labels, std::span<float> values) {
  if (N <= 2 || NBX <= 0 || NBY <= 0 || 2 * NBX >= NX || 2 * NBY >= NY) return;
  const size_t nx = static_cast<size_t>(NX);
  const size_t npix = nx * static_cast<size_t>(NY);
  const std::span<const int32_t> lab = labels.first(npix);
  RegionTable regions;
  if (!regions.build(N, lab)) return;

  std::vector<Extent> extent(static_cast<size_t>(regions.count()), Extent{NX + 1});
  for (size_t i = 0; i < npix; ++i) {
    if (lab[i] <= 0) continue;
    const int32_t k = regions.find(lab[i]);
    if (k < 0) return;
    Extent& e = extent[static_cast<size_t>(k)];
    const int32_t x = static_cast<int32_t>(i % nx) + 1, y = static_cast<int32_t>(i / nx) + 1;
    e.first_column = std::min(e.first_column, x);
    e.last_column = std::max(e.last_column, x);
    e.last_row = std::max(e.last_row, y);
  }

  for (int32_t k = 0; k < regions.count(); ++k) {
    const int32_t r = regions.root(k);
    const Extent& e = extent[static_cast<size_t>(k)];
    const int32_t yr = (r - 1) / NX + 1;
    const int32_t y1 = std::max(1, yr - NBY), y2 = std::min(NY, e.last_row + NBY);
    const int32_t x1 = std::max(1, e.first_column - NBX), x2 = std::min(NX, e.last_column + NBX);

    int32_t holes = 0;
    PlaneFit fit;
    for (int32_t y = y1; y <= y2; ++y) {
      const size_t row = static_cast<size_t>(y - 1) * nx;
      for (int32_t x = x1; x <= x2; ++x) {
        const size_t i = row + static_cast<size_t>(x - 1);
        if (lab[i] == r) ++holes;
        if (lab[i] == 0) fit.add(static_cast<float>(x), static_cast<float>(y), values[i]);
      }
    }

    const float D = fit.sxx * fit.syy - fit.sxy * fit.sxy;
    const bool plane = D > 0.0f && holes >= 1 && fit.m >= 2;
    float py = 0.0f, qx = 0.0f, c = 0.0f;
    if (plane) {
      py = (fit.sxx * fit.syb - fit.sxy * fit.sxb) / D;
      qx = (fit.syy * fit.sxb - fit.sxy * fit.syb) / D;
      c = fit.bm - fit.ym * py - fit.xm * qx;
    }
    for (int32_t y = y1; y <= y2; ++y) {
      const size_t row = static_cast<size_t>(y - 1) * nx;
      for (int32_t x = x1; x <= x2; ++x) {
        const size_t i = row + static_cast<size_t>(x - 1);
        if (values[i] != kHole || lab[i] != r) continue;
        values[i] = plane ? static_cast<float>(y) * py + c + static_cast<float>(x) * qx
                          : kNoBackground;
      }
    }
  }
}

void rmset(float fraction, int32_t N, int32_t NX, int32_t NY, std::span<const int32_t> labels,
           std::span<float> values) {
  if (N <= 2) return;
  const size_t npix = static_cast<size_t>(std::max(NX, 0)) * static_cast<size_t>(std::max(NY, 0));
  const std::span<const int32_t> lab = labels.first(npix);
  RegionTable regions;
  if (!regions.build(N, lab)) return;

  std::vector<int32_t> count(static_cast<size_t>(regions.count()), 0);
  for (size_t i = 0; i < npix; ++i) {
    if (lab[i] <= 0) continue;
    const int32_t k = regions.find(lab[i]);
    if (k < 0) return;
    ++count[static_cast<size_t>(k)];
  }
  const int32_t largest = count.empty() ? 0 : *std::max_element(count.begin(), count.end());
  // Compared as a real, so that no threshold overflows an integer.
  const double threshold = std::trunc(static_cast<double>(static_cast<float>(largest) * fraction));
  for (size_t i = 0; i < npix; ++i) {
    if (lab[i] <= 0) continue;
    if (count[static_cast<size_t>(regions.find(lab[i]))] < threshold) values[i] = kNoBackground;
  }
}

}  // namespace zirp
