// Labels of the usable pixels of one image (see pixel_labels.hpp).
#include "integration/pixel_labels.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "image/image_types.hpp"

namespace zirp {
namespace {

// Index boxes up to this many keys take the counting sort.
constexpr uint64_t kLargestKeyRange = uint64_t{1} << 22;

// Records whose first three values are h, k, l, ordered by them, stable:
// a counting sort on the packed indices when the index box is small
// against the number of records, else a stable comparison sort.
template <size_t N>
void stable_index_sort(std::span<const std::array<int16_t, N>> in,
                       std::span<std::array<int16_t, N>> out, LargeBuffer<uint32_t>& counts) {
  using Record = std::array<int16_t, N>;
  // The index box below starts from the first record, so empty input has to leave here.
  if (in.empty()) return;
  std::array<int32_t, 3> lo{}, hi{};
  for (int i = 0; i < 3; ++i) lo[i] = hi[i] = in[0][i];
  for (const Record& r : in) {
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::min<int32_t>(lo[i], r[i]);
      hi[i] = std::max<int32_t>(hi[i], r[i]);
    }
  }
  // The extents are at most 65536 each, so the product of three is at most 2^48 and fits 64 bits.
  const uint64_t nk = static_cast<uint64_t>(hi[1] - lo[1] + 1);
  const uint64_t nl = static_cast<uint64_t>(hi[2] - lo[2] + 1);
  const uint64_t range = static_cast<uint64_t>(hi[0] - lo[0] + 1) * nk * nl;
  // Counting costs time and memory in proportion to the index box, however few the records. With
  // 100 records the limit is 8 * 100 + 4096 = 4896 keys: a 10 x 10 x 10 box is counted, a 20 x 20
  // x 20 box is compared.
  if (range > kLargestKeyRange || range > 8 * static_cast<uint64_t>(in.size()) + 4096) {
    std::copy(in.begin(), in.end(), out.begin());
    std::stable_sort(out.begin(), out.end(), [](const Record& a, const Record& b) {
      return std::tie(a[0], a[1], a[2]) < std::tie(b[0], b[1], b[2]);
    });
    return;
  }
  // h weighs most, then k, then l, so keys ascend in the same order as the triples. With nk = 3
  // and nl = 4, the offsets (1, 2, 3) give (1 * 3 + 2) * 4 + 3 = 23.
  auto key = [&](const Record& r) {
    return static_cast<uint32_t>(
        (static_cast<uint64_t>(r[0] - lo[0]) * nk + static_cast<uint64_t>(r[1] - lo[1])) * nl +
        static_cast<uint64_t>(r[2] - lo[2]));
  };
  counts.resize(range + 1);
  std::fill(counts.begin(), counts.end(), 0u);
  // Counting one slot to the right makes the running sum leave in counts[q] the first output place
  // of key q. Keys 0, 2, 0 with range 3 give 0, 2, 2, 3: key 0 starts at place 0 and key 2 at
  // place 2.
  for (const Record& r : in) ++counts[key(r) + 1];
  for (size_t i = 1; i <= range; ++i) counts[i] += counts[i - 1];
  // Walking the input forwards and advancing the key's place after each record is what keeps the
  // sort stable.
  for (const Record& r : in) out[counts[key(r)]++] = r;
}

// A NaN or an infinity fails this comparison too, and a value just under the bound rounds to 32767
// at most, which still fits.
bool fits16(float v) { return std::abs(v) < 32767.0f; }

// The nearest integer, halves away from zero (|v| < 2^23).
int32_t nearest(float v) {
  const auto t = static_cast<int32_t>(v);
  const float rest = v - static_cast<float>(t);
  // The cast truncates towards zero and the remainder corrects it: 2.7 gives 2 + 1 = 3, and -2.5
  // gives -2 - 1 = -3.
  return t + (rest >= 0.5f) - (rest <= -0.5f);
}

// The fractional indices (fh, fk, fl) in the reduced basis of the pixels at
// corrected positions (xc, yc), and lambda |L| (sc), for w pixels.
void lattice_coordinates(const LabelGeometry& g, size_t w, const float* __restrict xc,
                         const float* __restrict yc, float* __restrict fh, float* __restrict fk,
                         float* __restrict fl, float* __restrict sc) {
  // Both matrices are stored column by column: consecutive elements of qedsl form a column, while
  // a row of reduced is picked out in steps of three.
  const float c1x = g.qedsl[0], c1y = g.qedsl[1], c1z = g.qedsl[2];
  const float c2x = g.qedsl[3], c2y = g.qedsl[4], c2z = g.qedsl[5];
  const float c3x = g.qedsl[6], c3y = g.qedsl[7], c3z = g.qedsl[8];
  const float r1x = g.reduced[0], r1y = g.reduced[3], r1z = g.reduced[6];
  const float r2x = g.reduced[1], r2y = g.reduced[4], r2z = g.reduced[7];
  const float r3x = g.reduced[2], r3y = g.reduced[5], r3z = g.reduced[8];
  const float lambda = g.lambda, s0x = g.s0[0], s0y = g.s0[1], s0z = g.s0[2];
  for (size_t i = 0; i < w; ++i) {
    const float lx = c1x * xc[i] + c2x * yc[i] + c3x;
    const float ly = c1y * xc[i] + c2y * yc[i] + c3y;
    const float lz = c1z * xc[i] + c2z * yc[i] + c3z;
    const float scale = lambda * std::sqrt(lx * lx + ly * ly + lz * lz);
    // Dividing by lambda |L| brings the vector to length 1/lambda before s0 is subtracted. A zero
    // |L| makes these results unusable, which the caller recognises by sc.
    const float inv = 1.0f / scale;
    const float px = lx * inv - s0x, py = ly * inv - s0y, pz = lz * inv - s0z;
    fh[i] = r1x * px + r1y * py + r1z * pz;
    fk[i] = r2x * px + r2y * py + r2z * pz;
    fl[i] = r3x * px + r3y * py + r3z * pz;
    sc[i] = scale;
  }
}

}  // namespace

void RunList::make_room() { runs_.grow(std::max<size_t>(2 * n_, 4096)); }

void PixelLabels::start(std::span<const PixelRegion> regions) {
  regions_.assign(regions.begin(), regions.end());
  runs_.resize(regions_.size());
  ranges_.clear();
  size_t width = 0;
  for (size_t s = 0; s < regions_.size(); ++s) {
    // Clearing resets just the run count, so the buffer is used again for the next image.
    runs_[s].clear();
    width = std::max(width, static_cast<size_t>(std::max(regions_[s][1] - regions_[s][0] + 1, 0)));
  }
  // Six arrays for the widest segment; label_row packs them by the width of its own segment, so
  // narrower ones use the front part.
  row_.resize(6 * width);
}

// Needs start to have set up segment s. Pixels dropped here are overwritten in the row itself, so
// a segment labelled later on the same row skips them as negative.
void PixelLabels::label_row(size_t s, int32_t y, const CorrectionTables& xy, const LabelGeometry& g,
                            std::span<int32_t> row) {
  const PixelRegion& region = regions_[s];
  RunList& runs = runs_[s];
  const Vec3 a1 = column(g.reduced_rbasis, 0), a2 = column(g.reduced_rbasis, 1),
             a3 = column(g.reduced_rbasis, 2);
  // Corrected positions, then the fractional indices of every pixel (plain
  // element-wise loops), then the labels.
  const size_t w = static_cast<size_t>(std::max(region[1] - region[0] + 1, 0));
  float* const xc = row_.data();
  float* const yc = xc + w;
  float* const fh = yc + w;
  float* const fk = fh + w;
  float* const fl = fk + w;
  float* const sc = fl + w;
  const int32_t node_row = xy.pixel_node(1, y);
  const float fy = static_cast<float>(y);
  for (size_t i = 0; i < w; ++i) {
    const int32_t x = region[0] + static_cast<int32_t>(i);
    // Four pixels share a node. Division truncates towards zero, so x = 1 gives 0 like x = 2 to 5,
    // and x = 6 moves on to the next node.
    const int32_t k = node_row + (x - 2) / 4;
    xc[i] = static_cast<float>(x) + static_cast<float>(xy.X[k]) / 10.0f;
    yc[i] = fy + static_cast<float>(xy.Y[k]) / 10.0f;
  }
  lattice_coordinates(g, w, xc, yc, fh, fk, fl, sc);
  // The resolution test of the last label, reused along the row.
  int32_t last_h = 0, last_k = 0, last_l = 0;
  bool last_keep = false, have_last = false;
  for (size_t i = 0; i < w; ++i) {
    const int32_t x = region[0] + static_cast<int32_t>(i);
    int32_t& value = row[static_cast<size_t>(x - 1)];
    if (value < 0 || !(sc[i] > 0.0f)) continue;
    if (!(fits16(fh[i]) && fits16(fk[i]) && fits16(fl[i]))) {
      value = kNoPixel;
      continue;
    }
    const int32_t h = nearest(fh[i]), k = nearest(fk[i]), l = nearest(fl[i]);
    // Neighbouring pixels often share a label, so the square root and the shell tests run again
    // just when the triple changes. have_last is needed because (0, 0, 0) is itself a possible
    // label.
    if (!have_last || h != last_h || k != last_k || l != last_l) {
      const float h0 = static_cast<float>(h), k0 = static_cast<float>(k),
                  l0 = static_cast<float>(l);
      const Vec3 q{a1[0] * h0 + a2[0] * k0 + a3[0] * l0, a1[1] * h0 + a2[1] * k0 + a3[1] * l0,
                   a1[2] * h0 + a2[2] * k0 + a3[2] * l0};
      const float len = std::sqrt(dot(q, q));
      // Written as products, the test needs no division when len is 0; the origin then fails dmax
      // * len > 1 and is dropped. With dmax = 50 and dmin = 2, len = 0.1 gives 5 and 0.2 and is
      // kept.
      last_keep = g.dmax * len > 1.0f && g.dmin * len < 1.0f;
      for (const auto& shell : g.excluded) {
        if (shell[0] * len > 1.0f && shell[1] * len < 1.0f) last_keep = false;
      }
      last_h = h;
      last_k = k;
      last_l = l;
      have_last = true;
    }
    if (!last_keep) {
      value = kNoPixel;
      continue;
    }
    // fits16 has already bounded the indices for these casts. Adding pixels from left to right
    // lets RunList extend its last run.
    runs.add({static_cast<int16_t>(h), static_cast<int16_t>(k), static_cast<int16_t>(l),
              static_cast<int16_t>(x), static_cast<int16_t>(y)});
  }
}

void PixelLabels::sort() {
  size_t total = 0;
  for (const RunList& r : runs_) total += r.runs().size();
  // The full size is set before any slice is taken, so the storage stays put while the segments
  // are sorted into it.
  sorted_.resize(total);
  ranges_.clear();
  size_t first = 0;
  for (const RunList& r : runs_) {
    const std::span<const LabelRun> in = r.runs();
    sort_runs(in, std::span<LabelRun>(sorted_.data() + first, in.size()), counts_);
    // A segment without runs still gets an empty range, which keeps the range numbers in step with
    // the segment numbers.
    ranges_.push_back({first, first + in.size()});
    first += in.size();
  }
}

void sort_runs(std::span<const LabelRun> in, std::span<LabelRun> out,
               LargeBuffer<uint32_t>& counts) {
  stable_index_sort(in, out, counts);
}

}  // namespace zirp
