// Initial background table (see init_background.hpp).
#include "calibration/init_background.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "calibration/init_accumulate.hpp"
#include "calibration/init_fsmooth.hpp"
#include "calibration/init_images.hpp"
#include "calibration/init_markspot.hpp"
#include "calibration/init_regions.hpp"
#include "calibration/init_running_sum.hpp"
#include "calibration/init_threads.hpp"
#include "calibration/init_work.hpp"
#include "calibration/step_report.hpp"
#include "image/image_types.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/hash_table.hpp"

namespace zirp {
namespace {

constexpr float kSpotDeviations = 3.0f;  // c of markspot
constexpr int8_t kUntrusted = -3;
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

// Size of the region table for R regions: 4093, or prime(2R + 1) when that
// is larger than `least`.
int32_t region_table_size(int32_t R, int32_t least) {
  const int64_t need = 2 * int64_t{R} + 1;
  return need > least ? prime(static_cast<int32_t>(need)) : least;
}

}  // namespace

int32_t background_entry(float b) {
  const float v = kBackgroundTableScale * b;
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

// One image of a round, read and prepared by one thread: its spot marks,
// the sum and number of the dark-subtracted values of its background
// pixels, and the code of each pixel (pixel_code) in place of its value.
struct BackgroundSlot {
  std::string name;
  int32_t status = 0;
  SpotMarks marks;
  int64_t sum = 0;
  int64_t number = 0;
  std::span<int32_t> code;      // thread k's image buffer: the image as read, then the codes
  size_t ring_rows;             // rows of the two rings: NBY + 1
  std::vector<int32_t> labels;  // markspot's labels of the last ring_rows rows
  std::vector<uint8_t> below;   // 1: below the least valid value, last ring_rows rows

  BackgroundSlot(InitWork& w, size_t k)
      : code(w.thread_image(k)),
        ring_rows(static_cast<size_t>(std::max(w.NBY, 0)) + 1),
        labels(ring_rows * static_cast<size_t>(w.NX)),
        below(ring_rows * static_cast<size_t>(w.NX)) {}

  uint8_t* below_row(const InitWork& w, int32_t y) {
    return below.data() + static_cast<size_t>(y - 1) % ring_rows * static_cast<size_t>(w.NX);
  }
};

// Untrusted pixels of row y become -3; so does a trusted pixel below the
// minimum, which is flagged.
void mark_invalid_row(const InitWork& w, BackgroundSlot& b, int32_t y) {
  const int32_t least = w.MINIMUM_VALID_PIXEL_VALUE;
  const size_t nx = static_cast<size_t>(w.NX);
  const size_t at = static_cast<size_t>(y - 1) * nx;
  int32_t* v = b.code.data() + at;
  uint8_t* low = b.below_row(w, y);
  const int8_t* m = w.I1BKG.data() + at;
  for (size_t i = 0; i < nx; ++i) {
    const bool untrusted = m[i] == kUntrusted;
    const bool below = v[i] < least;
    v[i] = untrusted || below ? kNoPixel : v[i];
    low[i] = !untrusted && below;
  }
}

// Row q's codes, with its final labels, and its background sums.
void code_row(const InitWork& w, BackgroundSlot& b, const int32_t* label, int32_t q) {
  const size_t nx = static_cast<size_t>(w.NX);
  const size_t at = static_cast<size_t>(q - 1) * nx;
  int32_t* v = b.code.data() + at;
  const uint8_t* low = b.below_row(w, q);
  const int32_t* dark = w.dark.data() + at;
  int64_t sum = 0, number = 0;
  for (size_t i = 0; i < nx; ++i) {
    v[i] = pixel_code(v[i], label[i], low[i] != 0);
    if (v[i] >= 0) {
      sum += int64_t{v[i]} - dark[i];
      ++number;
    }
  }
  b.sum += sum;
  b.number += number;
}

// Reads the image of slot k and prepares it: invalid pixels, spot marks
// and codes. Row by row, each row is marked invalid just before markspot
// takes it and coded as soon as its labels are final.
void prepare_image(const InitImages& images, const InitWork& w, BackgroundSlot& b, int32_t k) {
  b.marks = {};
  b.sum = b.number = 0;
  b.status = images.read(b.name, b.code, k);
  if (b.status != 0) return;
  SpotMarker marker(w.GAINTAB, kSpotDeviations, w.NBX, w.NBY, w.NX, w.NY, w.dark, b.code,
                    b.labels);
  if (!marker.fits()) {
    // Not counted: only the invalid counts are taken from it.
    const size_t nx = static_cast<size_t>(w.NX);
    for (int32_t y = 1; y <= w.NY; ++y) {
      mark_invalid_row(w, b, y);
      int32_t* v = b.code.data() + static_cast<size_t>(y - 1) * nx;
      const uint8_t* low = b.below_row(w, y);
      for (size_t i = 0; i < nx; ++i) v[i] = low[i] != 0 ? kKeepsMeanBelow : kAddsNothing;
    }
    return;
  }
  for (int32_t y = 1; y <= w.NY; ++y) {
    mark_invalid_row(w, b, y);
    marker.add_row(y);
    if (y > w.NBY) code_row(w, b, marker.labels(y - w.NBY), y - w.NBY);
  }
  for (int32_t q = std::max(1, w.NY - w.NBY + 1); q <= w.NY; ++q)
    code_row(w, b, marker.labels(q), q);
  b.marks = marker.marks();
}

// Element range of rows y1..y2.
struct Pixels {
  size_t at;
  size_t n;
};
Pixels rows(const InitWork& w, int32_t y1, int32_t y2) {
  const size_t nx = static_cast<size_t>(w.NX);
  return {static_cast<size_t>(y1 - 1) * nx, static_cast<size_t>(y2 - y1 + 1) * nx};
}

// The images of one round in image order (n images counted before it):
// each counted image's scale from the block sums of the table as the images
// before it left it, then its accumulation; the invalid counts of every
// image read; a table line for each. The scale sums of a counted image are
// taken in the same pass over a block as the accumulation of the counted
// image before it in the round.
void round_in_order(StepReport& report, int32_t threads, int32_t p,
                    std::span<const BackgroundSlot> slots, InitWork& w, int32_t& n) {
  const RowBlocks blocks{w.NX, w.NY};
  std::vector<ScaleSums> sums(static_cast<size_t>(blocks.count()));
  auto sums_of = [&](const BackgroundSlot& b, int32_t y1, int32_t y2) {
    const Pixels r = rows(w, y1, y2);
    ScaleSums s;
    s.add(b.code.data() + r.at, w.dark.data() + r.at, w.BKGTAB.data() + r.at, r.n);
    return s;
  };
  // Counted images in order; the uncounted ones read give their invalid
  // counts in one pass.
  std::vector<size_t> counted;
  bool uncounted = false;
  for (size_t k = 0; k < slots.size(); ++k) {
    if (slots[k].status != 0) continue;
    if (slots[k].marks.MBKG > 0) {
      counted.push_back(k);
    } else {
      uncounted = true;
    }
  }
  if (uncounted) {
    parallel_row_blocks(threads, blocks, [&](int32_t, int32_t y1, int32_t y2) {
      const Pixels r = rows(w, y1, y2);
      for (const BackgroundSlot& b : slots)
        if (b.status == 0 && b.marks.MBKG <= 0)
          count_invalid(b.code.data() + r.at, w.I1BKG.data() + r.at, r.n);
    });
  }
  if (!counted.empty() && n >= 1) {
    parallel_row_blocks(threads, blocks, [&](int32_t blk, int32_t y1, int32_t y2) {
      sums[static_cast<size_t>(blk)] = sums_of(slots[counted[0]], y1, y2);
    });
  }
  std::vector<ImageBackground> lines(slots.size());
  for (size_t j = 0; j < counted.size(); ++j) {
    const BackgroundSlot& b = slots[counted[j]];
    ImageBackground& line = lines[counted[j]];
    int64_t count = 0;
    line.SCALE = n >= 1 ? scale_of(sums, n, count) : 1.0f;
    line.MSCALE = static_cast<int32_t>(count);
    line.COUNTS = mean_counts(b.sum, b.number);
    const float s = line.SCALE, f = keep_mean_factor(n);
    const BackgroundSlot* next = j + 1 < counted.size() ? &slots[counted[j + 1]] : nullptr;
    parallel_row_blocks(threads, blocks, [&](int32_t blk, int32_t y1, int32_t y2) {
      const Pixels r = rows(w, y1, y2);
      ScaleSums& block_sums = sums[static_cast<size_t>(blk)];
      block_sums = {};
      accumulate(b.code.data() + r.at, next != nullptr ? next->code.data() + r.at : nullptr,
                 w.dark.data() + r.at, w.BKGTAB.data() + r.at, w.I1BKG.data() + r.at, r.n, n,
                 s, f, &block_sums);
    });
    ++n;
  }
  for (size_t k = 0; k < slots.size(); ++k) {
    const BackgroundSlot& b = slots[k];
    if (b.status != 0) report_read_error(report, b.name, b.status);
    const ImageBackground& line = lines[k];
    report.line(fmt::format("(I8,2F10.3,3I10)", p + static_cast<int32_t>(k), line.SCALE,
                            line.COUNTS, b.marks.MBKG, line.MSCALE, b.marks.MSPOT));
  }
}

}  // namespace

int32_t background_images(StepReport& report, const InitImages& images, InitWork& w) {
  const int32_t first = images.first;
  const int32_t last = images.last();
  heading(report, first, last);

  const size_t npix = w.pixels();
  for (size_t i = 0; i < npix; ++i) w.BKGTAB[i] = static_cast<float>(w.I1BKG[i]);
  // Rounds of one image per thread: read and prepared in parallel, then
  // taken into the table in image order.
  std::vector<BackgroundSlot> slots;
  for (size_t k = 0; k < images.slots(); ++k) slots.emplace_back(w, k);
  int32_t n = 0;  // counted images
  image_rounds(
      report, images, slots, "ILLEGAL IMAGE-NAME CONSTRUCT",
      [&](BackgroundSlot& b, int32_t k) { prepare_image(images, w, b, k); },
      [&](int32_t p, std::span<BackgroundSlot> round) {
        round_in_order(report, images.threads(), p, round, w, n);
      });
  return n;
}

void background_result(StepReport& report, float fraction, int32_t n, InitWork& w) {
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
}

}  // namespace zirp
