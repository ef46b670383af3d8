// Trusted-pixel mask (see goodpix.hpp). Each row starts untrusted; the
// segments' runs inside the border become trusted; then every other test
// marks its untrusted runs; the trusted pixels of the row are counted.
#include "calibration/goodpix.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "calibration/goodpix_runs.hpp"
#include "image/correction_tables.hpp"
#include "image/expand_image.hpp"
#include "lib/fatal.hpp"
#include "lib/file_units.hpp"

namespace zirp {
namespace {

constexpr std::string_view kScratch = "INIT.tmp";
constexpr int8_t kTrusted = -1;
constexpr int8_t kUntrusted = -3;

// Sets pixels lo..hi (1-based, clipped to the row) to `value`.
void set_run(std::span<int8_t> row, int64_t lo, int64_t hi, int8_t value) {
  lo = std::max<int64_t>(lo, 1);
  hi = std::min<int64_t>(hi, static_cast<int64_t>(row.size()));
  if (lo <= hi) std::memset(row.data() + lo - 1, value, static_cast<size_t>(hi - lo + 1));
}

// The node tests of row y: an unusable node, or a corrected position off
// the detector.
void mark_nodes(std::span<int8_t> row, int32_t y, const GoodpixInput& in,
                const CorrectionTables& t) {
  const int32_t nx = in.NX;
  const size_t first = static_cast<size_t>((y - 2) / 4) * static_cast<size_t>(t.width());
  for (int32_t k = 0; k <= t.MX; ++k) {
    const int32_t xa = k == 0 ? 1 : 4 * k + 2;
    const int32_t xb = std::min(4 * k + 5, nx);
    const int32_t ex = t.X[first + k], ey = t.Y[first + k];
    const int64_t yc = int64_t{y} + rounded_pixels(ey);
    if (ex > kUnusableNode || yc < 1 || yc > in.NY) {
      set_run(row, xa, xb, kUntrusted);
      continue;
    }
    // x + s must lie in 1..NX.
    const int64_t s = rounded_pixels(ex);
    set_run(row, xa, std::min<int64_t>(xb, -s), kUntrusted);
    set_run(row, std::max<int64_t>(xa, int64_t{nx} - s + 1), xb, kUntrusted);
  }
}

// Row y of the mask; returns its trusted pixels.
int64_t build_row(std::span<int8_t> row, int32_t y, const GoodpixInput& in,
                  const CorrectionTables& t, const std::vector<EllipseRows>& ellipses) {
  const int32_t nx = in.NX;
  std::memset(row.data(), kUntrusted, row.size());
  if (y <= in.NBY || y >= in.NY - in.NBY) return 0;
  // Trusted so far: segment pixels with NBX < x < NX - NBX.
  bool any = false;
  for (const std::array<int32_t, 4>& s : in.SEGMENT.first(
           std::min<size_t>(in.SEGMENT.size(), static_cast<size_t>(std::max(in.NSEG, 0))))) {
    if (y < s[2] || y > s[3]) continue;
    const int64_t lo = std::max<int64_t>(s[0], int64_t{in.NBX} + 1);
    const int64_t hi = std::min<int64_t>(s[1], int64_t{nx} - in.NBX - 1);
    if (lo > hi) continue;
    set_run(row, lo, hi, kTrusted);
    any = true;
  }
  if (!any) return 0;

  mark_nodes(row, y, in, t);
  const RadiusRuns radius = radius_row(in.TRUSTED_REGION[0], in.TRUSTED_REGION[1], y, nx, in.NY);
  set_run(row, 1, int64_t{radius.within_max.lo} - 1, kUntrusted);
  set_run(row, int64_t{radius.within_max.hi} + 1, nx, kUntrusted);
  set_run(row, radius.below_min.lo, radius.below_min.hi, kUntrusted);
  for (const EllipseRows& e : ellipses) {
    const PixelRun r = e.row(y, nx);
    set_run(row, r.lo, r.hi, kUntrusted);
  }
  for (const std::array<float, 4>& rect : in.UNTRUSTED_RECTANGLE) {
    const PixelRun r = rectangle_row(rect, y, nx);
    set_run(row, r.lo, r.hi, kUntrusted);
  }
  for (const std::array<float, 8>& quad : in.UNTRUSTED_QUADRILATERAL) {
    for (const PixelRun& r : quadrilateral_row(quad, y, nx)) set_run(row, r.lo, r.hi, kUntrusted);
  }

  int64_t trusted = 0;
  for (int8_t v : row) trusted += v == kTrusted;
  return trusted;
}

}  // namespace

int64_t goodpix(const GoodpixInput& in, std::span<int8_t> I1BKG) {
  const int64_t npix = int64_t{std::max(in.NX, 0)} * std::max(in.NY, 0);
  if (static_cast<int64_t>(I1BKG.size()) < npix)
    internal_error(" !!! ERROR !!! ASSERTION #1 in GOODPIX");

  int64_t result = kGoodpixNoFileUnit;
  CorrectionTables tables;
  std::array<int32_t, 1> unit{};
  freelun(unit);
  if (unit[0] != 0) {
    result = read_correction_tables(unit[0], kScratch, in.NX, in.NY, tables) == kTablesRead
                 ? 0
                 : kGoodpixNoTables;
    remove_scratch_file(kScratch);
  }
  if (npix == 0) return result;
  if (tables.X.empty()) tables = CorrectionTables::zero(in.NX, in.NY);

  std::vector<EllipseRows> ellipses(in.UNTRUSTED_ELLIPSE.begin(), in.UNTRUSTED_ELLIPSE.end());
  int64_t trusted = 0;
  const size_t width = static_cast<size_t>(in.NX);
  for (int32_t y = 1; y <= in.NY; ++y)
    trusted += build_row(I1BKG.subspan(static_cast<size_t>(y - 1) * width, width), y, in, tables,
                         ellipses);
  return result < 0 ? result : trusted;
}

}  // namespace zirp
