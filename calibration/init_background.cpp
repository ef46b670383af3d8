// Initial background table (see init_background.hpp).
#include "calibration/init_background.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "calibration/init_fsmooth.hpp"
#include "calibration/init_images.hpp"
#include "calibration/init_markspot.hpp"
#include "calibration/init_regions.hpp"
#include "calibration/init_running_sum.hpp"
#include "calibration/init_work.hpp"
#include "calibration/step_report.hpp"
#include "image/cbf_writer.hpp"
#include "image/image_types.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/hash_table.hpp"

namespace zirp {
namespace {

constexpr float kSpotDeviations = 3.0f;  // c of markspot
constexpr int8_t kUntrusted = -3;
constexpr int8_t kMostInvalid = 127;
constexpr int32_t kMostInvalidThreshold = 100;
constexpr int32_t kLeastTableSize = 4093;
constexpr float kNoBackground = -3.0f;

void heading(StepReport& report, int32_t first, int32_t last) {
  report.line("");
  report.line(" DETERMINATION OF THE BACKGROUND LOOK-UP TABLE \"BKGINIT.cbf\"");
  report.line(" " + std::string(59, '-'));
  report.line(fmt::format("(' BACKGROUND LOOK-UP TABLE IS DETERMINED FROM DATA IMAGES',2I8)", first,
                          last));
  report.line("");
  for (const std::string_view line : {
           " *** DEFINITION OF SYMBOLS ***",
           " SCALE     = SCALING FACTOR FOR THIS DATA IMAGE",
           " COUNTS    = MEAN VALUE OF BACKGROUND PIXELS IN DATA IMAGE.",
           " MBKG      = NUMBER OF BACKGROUND PIXELS ON DATA IMAGE",
           "             WITHIN 3.0 S.D. OF ESTIMATED BACKGROUND",
           " MSCALE    = NUMBER OF BACKGROUND PIXELS ON DATA IMAGE USED FOR",
           "             DETERMINATION OF THE SCALING FACTOR",
           " MSPOT     = NUMBER OF PIXELS ON DATA IMAGE ABOVE BACKGROUND",
       })
    report.line(line);
  report_io_flag_legend(report);
  report.line("");
  report.line("");
  report.line(" FRAME #    SCALE     COUNTS     MBKG    MSCALE      MSPOT");
}

// Untrusted pixels of rows y1..y2 become -3; so does a trusted pixel below
// the minimum, which counts one more invalid image.
void mark_invalid(InitWork& w, int32_t y1, int32_t y2) {
  const int32_t least = w.MINIMUM_VALID_PIXEL_VALUE;
  const size_t nx = static_cast<size_t>(w.NX);
  int32_t* v = w.image.data() + static_cast<size_t>(y1 - 1) * nx;
  int8_t* m = w.I1BKG.data() + static_cast<size_t>(y1 - 1) * nx;
  const size_t n = static_cast<size_t>(y2 - y1 + 1) * nx;
  for (size_t i = 0; i < n; ++i) {
    const bool untrusted = m[i] == kUntrusted;
    const bool below = v[i] < least;
    v[i] = untrusted || below ? kNoPixel : v[i];
    m[i] = static_cast<int8_t>(m[i] + (!untrusted && below && m[i] < kMostInvalid));
  }
}

// The sums that set an image's scale: over the pixels that are background
// on it (label 0) with a value (>= 0) and a running sum already (>= 0), A
// the sum of their running sums (in four partial sums, independent
// chains), B of their dark-subtracted values and their number.
struct ScaleSums {
  std::array<double, 4> A{};
  int64_t B = 0;
  int64_t count = 0;

  void add(const int32_t* image, const int32_t* dark, const int32_t* labels, const float* bkg,
           size_t n) {
    auto one = [&](size_t i, double& a) {
      const bool use = labels[i] == 0 && bkg[i] >= 0.0f && image[i] >= 0;
      a += use ? static_cast<double>(bkg[i]) : 0.0;
      B += use ? int64_t{image[i]} - dark[i] : 0;
      count += use;
    };
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
      for (size_t k = 0; k < 4; ++k) one(i + k, A[k]);
    for (; i < n; ++i) one(i, A[0]);
  }
  // s = A / (n B) for the image after n >= 1 counted ones, when A, B > 0;
  // else 1.
  float scale(int32_t n) const {
    const double a = (A[0] + A[1]) + (A[2] + A[3]);
    if (n < 1 || !(a > 0.0) || B <= 0) return 1.0f;
    return static_cast<float>(a / (n * static_cast<double>(B)));
  }
};

// Accumulation of a counted image with scale s (n images counted before
// it): its table line without MSCALE.
ImageBackground accumulate(std::span<const int32_t> image, std::span<const int32_t> dark,
                           std::span<const int32_t> LABELS, std::span<float> BKGTAB, int32_t n,
                           float s) {
  ImageBackground r;
  r.SCALE = s;
  const float f = keep_mean_factor(n);
  int64_t sum = 0, number = 0;
  for (size_t i = 0; i < BKGTAB.size(); ++i) {
    float& b = BKGTAB[i];
    if (LABELS[i] != 0) {
      b = keep_running_mean(b, f);
    } else if (image[i] >= 0) {
      const int64_t e = int64_t{image[i]} - dark[i];
      sum += e;
      ++number;
      const float d = static_cast<float>(e) * s;
      if (d >= 0.0f) b = add_to_running_sum(b, d, n);
    }
  }
  r.COUNTS = static_cast<float>(number > 1 ? static_cast<double>(sum) / static_cast<double>(number)
                                           : static_cast<double>(sum));
  return r;
}

// Size of the region table for R regions: 4093, or prime(2R + 1) when that
// is larger than `least`.
int32_t region_table_size(int32_t R, int32_t least) {
  const int64_t need = 2 * int64_t{R} + 1;
  return need > least ? prime(static_cast<int32_t>(need)) : least;
}

}  // namespace

ImageBackground add_background_image(std::span<const int32_t> image, std::span<const int32_t> dark,
                                     std::span<const int32_t> LABELS, std::span<float> BKGTAB,
                                     int32_t n) {
  ScaleSums sums;
  if (n >= 1) sums.add(image.data(), dark.data(), LABELS.data(), BKGTAB.data(), BKGTAB.size());
  ImageBackground r = accumulate(image, dark, LABELS, BKGTAB, n, sums.scale(n));
  r.MSCALE = static_cast<int32_t>(sums.count);
  return r;
}

int32_t background_entry(float b) {
  const float v = 100.0f * b;
  constexpr float kTwoTo31 = 2147483648.0f;
  if (!(v >= 0.0f && v < kTwoTo31)) return kNoPixel;
  return static_cast<int32_t>(std::lround(v));
}

BackgroundSummary finish_background(float fraction, int32_t n, InitWork& w) {
  const size_t npix = w.pixels();
  // Too often invalid: untrusted.
  const int32_t t = std::min(n / 2, kMostInvalidThreshold);
  for (size_t i = 0; i < npix; ++i) {
    if (w.I1BKG[i] >= t) {
      w.I1BKG[i] = kUntrusted;
      w.BKGTAB[i] = kNoBackground;
    }
  }
  // Means; the pixels without a value are the holes.
  const float fn = static_cast<float>(n);
  for (size_t i = 0; i < npix; ++i) {
    float& b = w.BKGTAB[i];
    if (w.I1BKG[i] == kUntrusted) {
      w.LABELS[i] = kNoPixel;
    } else if (b <= kNoValueYet) {
      w.LABELS[i] = static_cast<int32_t>(i + 1);
    } else {
      b /= fn;
      w.LABELS[i] = 0;
    }
  }
  const int32_t holes = connect(w.NX, w.NY, w.LABELS).regions;
  const int32_t N = region_table_size(holes, kLeastTableSize);
  if (holes >= 1) xset(N, w.NBX, w.NBY, w.NX, w.NY, w.LABELS, w.BKGTAB);

  fsmooth(w.NBX, w.NBY, w.NX, w.NY, w.BKGTAB, w.BKGTAB);

  // Regions of background: every pixel whose value rounds to 0 or more.
  for (size_t i = 0; i < npix; ++i)
    w.LABELS[i] = w.BKGTAB[i] > -0.5f ? static_cast<int32_t>(i + 1) : kNoPixel;
  const int32_t regions = connect(w.NX, w.NY, w.LABELS).regions;
  if (regions > 1)
    rmset(fraction, region_table_size(regions, N), w.NX, w.NY, w.LABELS, w.BKGTAB);

  BackgroundSummary s;
  double sum = 0.0;
  for (size_t i = 0; i < npix; ++i) {
    const float b = w.BKGTAB[i];
    if (!(b >= 0.0f)) continue;
    ++s.K;
    sum += b;
    s.min = std::min(s.min, b);
    s.max = std::max(s.max, b);
  }
  s.mean = s.K > 1 ? sum / static_cast<double>(s.K) : sum;
  return s;
}

namespace {

// One image read into w.image, n images counted before it: its invalid
// pixels, its spot marks and, when it has background pixels, its
// accumulation (line). Row by row, each row is marked invalid just before
// markspot takes it, and the scale sums take each row as soon as its labels
// are final, so the image is swept once before the accumulation.
SpotMarks mark_image(InitWork& w, int32_t n, ImageBackground& line) {
  SpotMarker marker(w.GAINTAB, kSpotDeviations, w.NBX, w.NBY, w.NX, w.NY, w.dark, w.image,
                    w.LABELS);
  if (!marker.fits()) {
    mark_invalid(w, 1, w.NY);
    return {};
  }
  const size_t nx = static_cast<size_t>(w.NX);
  ScaleSums sums;
  auto scale_row = [&](int32_t q) {
    if (n < 1) return;
    const size_t at = static_cast<size_t>(q - 1) * nx;
    sums.add(w.image.data() + at, w.dark.data() + at, w.LABELS.data() + at, w.BKGTAB.data() + at,
             nx);
  };
  for (int32_t y = 1; y <= w.NY; ++y) {
    mark_invalid(w, y, y);
    marker.add_row(y);
    if (y > w.NBY) scale_row(y - w.NBY);
  }
  for (int32_t q = std::max(1, w.NY - w.NBY + 1); q <= w.NY; ++q) scale_row(q);
  const SpotMarks marks = marker.marks();
  if (marks.MBKG > 0) {
    line = accumulate(w.image, w.dark, w.LABELS, w.BKGTAB, n, sums.scale(n));
    line.MSCALE = static_cast<int32_t>(sums.count);
  }
  return marks;
}

}  // namespace

int32_t background_images(StepReport& report, const InitImages& images, InitWork& w) {
  const int32_t first = images.first;
  const int32_t last = first + static_cast<int32_t>(images.entries.size()) - 1;
  heading(report, first, last);

  const size_t npix = w.pixels();
  for (size_t i = 0; i < npix; ++i) w.BKGTAB[i] = static_cast<float>(w.I1BKG[i]);
  int32_t n = 0;  // counted images
  for (int32_t p = first; p <= last; ++p) {
    ImageBackground line;
    SpotMarks marks;
    const std::string name = images.name(p);
    if (name.empty()) fatal_error(report.listing(), "ILLEGAL IMAGE-NAME CONSTRUCT");
    const int32_t status = images.read(name, w.image);
    if (status != 0) {
      report_read_error(report, name, status);
    } else {
      marks = mark_image(w, n, line);
      if (marks.MBKG > 0) ++n;
    }
    report.line(fmt::format("(I8,2F10.3,3I10)", p, line.SCALE, line.COUNTS, marks.MBKG,
                            line.MSCALE, marks.MSPOT));
  }
  return n;
}

void background_result(StepReport& report, int unit, float fraction, int32_t n, InitWork& w) {
  if (n < 1) fatal_error(report.listing(), "SPECIFIED DATA IMAGES UNAVAILABLE");
  const BackgroundSummary s = finish_background(fraction, n, w);
  const size_t npix = w.pixels();
  for (size_t i = 0; i < npix; ++i) w.image[i] = background_entry(w.BKGTAB[i]);
  report.line("");
  report.line(fmt::format("(' NUMBER OF PIXELS USED FOR DATA COLLECTION      ',I15)", s.K));
  report.line(fmt::format("(' AVERAGE BACKGROUND COUNTS IN A DATA IMAGE PIXEL',F15.3)", s.mean));
  report.line(fmt::format("(' MINIMUM BACKGROUND VALUE                       ',F15.3)", s.min));
  report.line(fmt::format("(' MAXIMUM BACKGROUND VALUE                       ',F15.3)", s.max));
  report.line(fmt::format("(' BACKGROUND TABLE VALUES MULTIPLIED BY FACTOR   ',F15.3)", 100.0f));
  // No pixel with a background: a table of -3 would only make the spot
  // finder find nothing later on.
  if (s.K == 0) fatal_error(report.listing(), "CANNOT DETERMINE TABLE \"BKGINIT.cbf\"");
  if (fcb_write(unit, kBackgroundTableFile, {}, w.image, w.NX, w.NY) != kCbfWritten)
    fatal_error(report.listing(), "CANNOT WRITE BKGINIT.cbf");
}

}  // namespace zirp
