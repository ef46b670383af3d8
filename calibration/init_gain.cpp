// Gain table (see init_gain.hpp). The gain of every segment of an image is
// estimated first; only when the image counts (some segment has an
// accepted box) are the pixels updated, segment by segment in order. The
// images of a round are read and measured in parallel, one per thread, and
// enter the table in image order (init_threads.hpp).
#include "calibration/init_gain.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "calibration/init_images.hpp"
#include "calibration/init_running_sum.hpp"
#include "calibration/init_threads.hpp"
#include "calibration/init_work.hpp"
#include "calibration/step_report.hpp"
#include "image/image_types.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/gain_estimate.hpp"

namespace zirp {
namespace {

constexpr float kLargestGainProduct = static_cast<float>(kLargestGainEntry);

void heading(StepReport& report) {
  report.line("");
  report.line("");
  report.line(" DETERMINATION OF THE GAIN LOOK-UP TABLE \"GAIN.cbf\"");
  report.line(" " + std::string(50, '-'));
}

void legend(StepReport& report, int32_t first, int32_t last) {
  report.line(fmt::format("(' GAIN LOOK-UP TABLE IS DETERMINED FROM DATA IMAGES',2I8)", first, last));
  for (const std::string_view line : {
           "  *** DEFINITION OF SYMBOLS ***",
           "  GAIN     = MEAN OF THE GAIN-VALUES ON DATA IMAGE",
           "             \"GAIN\" RELATES POISSON-DISTRIBUTED X-RAY COUNTS",
           "             TO DATA IMAGE PIXEL VALUES SUCH THAT",
           "             GAIN * X-RAY COUNTS = PIXEL VALUE - DARK CURRENT",
           " MGAIN     = NUMBER OF SAMPLING POINTS ON DATA IMAGE",
           "             USED FOR DETERMINATION OF GAIN",
       })
    report.line(line);
  report_io_flag_legend(report);
  report.line("");
  report.line(" FRAME #    GAIN     MGAIN");
  report.line("");
}

// A GAIN= that sets the table to a constant.
bool constant_gain(float GAIN) { return GAIN > 0.0f && GAIN < 1000.0f; }

void constant_table(StepReport& report, float GAIN, InitWork& w) {
  std::fill(w.GAINTAB.begin(), w.GAINTAB.end(), GAIN);
  heading(report);
  report.line(fmt::format("(' The TABLE is set to 1000 times a GIVEN CONSTANT ',F10.4)", GAIN));
  report.line("");
}

// The box maps of every segment of one image, one after another.
struct SegmentMaps {
  std::vector<BoxLayout> layout;
  std::vector<size_t> offset;
  std::vector<float> maps;

  SegmentMaps(std::span<const std::array<int32_t, 4>> SEGMENT, int32_t g, int32_t h) {
    size_t total = 0;
    for (const std::array<int32_t, 4>& s : SEGMENT) {
      layout.push_back(box_layout(s, g, h));
      offset.push_back(total);
      total += static_cast<size_t>(layout.back().map_size());
    }
    maps.resize(total);
  }
  std::span<float> map(size_t s) {
    return std::span<float>(maps).subspan(offset[s], static_cast<size_t>(layout[s].map_size()));
  }
  std::span<const float> map(size_t s) const {
    return std::span<const float>(maps).subspan(offset[s],
                                                static_cast<size_t>(layout[s].map_size()));
  }
};

// One image of a round, read and measured by one thread.
struct GainSlot {
  std::string name;
  int32_t status = 0;
  int32_t MGAIN = 0;           // accepted boxes of all segments
  float S = 0.0f;              // their gains summed, segment by segment
  std::span<int32_t> image;  // thread k's image buffer; -3 where the image has no value
  SegmentMaps maps;

  GainSlot(InitWork& w, size_t k) : image(w.thread_image(k)), maps(w.SEGMENT, w.NBX, w.NBY) {}
};

// Untrusted pixels and values below the minimum become -3.
void mark_invalid(const InitWork& w, std::span<int32_t> image) {
  const int32_t least = w.MINIMUM_VALID_PIXEL_VALUE;
  int32_t* v = image.data();
  const int8_t* m = w.I1BKG.data();
  const size_t npix = w.pixels();
  for (size_t i = 0; i < npix; ++i) v[i] = m[i] == kNoPixel || v[i] < least ? kNoPixel : v[i];
}

// Reads the image of slot k and measures the gain of every segment.
void measure_image(const InitImages& images, const InitWork& w, GainSlot& g, int32_t k) {
  g.MGAIN = 0;
  g.S = 0.0f;
  g.status = images.read(g.name, g.image, k);
  if (g.status != 0) return;
  mark_invalid(w, g.image);
  for (size_t s = 0; s < w.SEGMENT.size(); ++s) {
    const GainEstimate e =
        gainseg(w.NX, w.NY, w.dark, g.image, w.SEGMENT[s], w.NBX, w.NBY, g.maps.map(s));
    g.MGAIN += e.ngood;
    g.S += static_cast<float>(e.ngood) * e.gain;
  }
}

// Takes the box gains of segment s of a counted image into the pixels' sums
// (n images counted before it; f the keep-mean factor), for the segment's
// rows within y1..y2, box by box along each row. A pixel without a value
// on the image has no gain from it.
void add_segment(InitWork& w, const GainSlot& g, size_t s, int32_t n, float f, int32_t y1,
                 int32_t y2) {
  const std::array<int32_t, 4>& seg = w.SEGMENT[s];
  const BoxLayout& l = g.maps.layout[s];
  if (l.map_size() == 0) return;
  const std::span<const float> map = g.maps.map(s);
  const int32_t bx = 2 * w.NBX + 1, by = 2 * w.NBY + 1;
  const size_t nx = static_cast<size_t>(w.NX);
  const int32_t* image = g.image.data();
  float* gaintab = w.GAINTAB.data();
  for (int32_t y = std::max(y1, seg[2]); y <= std::min(y2, seg[3]); ++y) {
    const float* box =
        map.data() + static_cast<size_t>((y - seg[2]) / by) * static_cast<size_t>(l.nbxb);
    const size_t row = static_cast<size_t>(y - 1) * nx;
    for (int32_t x0 = seg[0]; x0 <= seg[1]; x0 += bx, ++box) {
      const int32_t* v = image + row + static_cast<size_t>(x0 - 1);
      float* gt = gaintab + row + static_cast<size_t>(x0 - 1);
      const int32_t len = std::min(bx, seg[1] - x0 + 1);
      const float b = *box;
      if (b > 0.0f) {
        for (int32_t i = 0; i < len; ++i)
          gt[i] = v[i] == kNoPixel ? keep_running_mean(gt[i], f) : add_to_running_sum(gt[i], b, n);
      } else {
        for (int32_t i = 0; i < len; ++i) gt[i] = keep_running_mean(gt[i], f);
      }
    }
  }
}

// A counted image of a round: its slot and the number of images counted
// before it.
struct CountedImage {
  size_t slot;
  int32_t n;
};

struct GainSummary {
  int64_t K = 0;
  double mean = 0.0;
  float min = FLT_MAX;
  float max = -1.0f;
};

// Mean gains and their statistics.
GainSummary integer_table(InitWork& w, int32_t n) {
  GainSummary s;
  double sum = 0.0;
  const size_t npix = w.pixels();
  for (size_t i = 0; i < npix; ++i) {
    float& g = w.GAINTAB[i];
    if (g > 0.0f) g /= static_cast<float>(n);
    if (!(g > 0.0f)) continue;
    ++s.K;
    sum += g;
    s.min = std::min(s.min, g);
    s.max = std::max(s.max, g);
  }
  if (s.K > 0) s.mean = sum / static_cast<double>(s.K);
  return s;
}

}  // namespace

int32_t gain_entry(float g) {
  return static_cast<int32_t>(std::lround(std::min(kGainTableScale * g, kLargestGainProduct)));
}

void gain_table_entries(const InitWork& w, float GAIN, std::span<int32_t> entries) {
  const size_t npix = w.pixels();
  if (constant_gain(GAIN)) {
    const int32_t c = static_cast<int32_t>(std::lround(kGainTableScale * GAIN));
    for (size_t i = 0; i < npix; ++i) entries[i] = w.I1BKG[i] == kNoPixel ? kNoPixel : c;
    return;
  }
  for (size_t i = 0; i < npix; ++i) {
    const float g = w.GAINTAB[i];
    entries[i] = g > 0.0f ? gain_entry(g) : kNoPixel;
  }
}

void mkgtbl(StepReport& report, const InitImages& images, float GAIN, InitWork& w) {
  if (constant_gain(GAIN)) {
    constant_table(report, GAIN, w);
    return;
  }
  std::fill(w.GAINTAB.begin(), w.GAINTAB.end(), kNoValueYet);
  const int32_t first = images.first;
  const int32_t last = images.last();
  heading(report);
  legend(report, first, last);

  // Rounds of one image per thread: read and measured in parallel, then
  // listed and taken into the sums in image order, every row block of the
  // table taking the round's counted images in their order.
  std::vector<GainSlot> slots;
  for (size_t k = 0; k < images.slots(); ++k) slots.emplace_back(w, k);
  int32_t n = 0;  // counted images
  image_rounds(
      report, images, slots, "ILLEGAL FRAME-NAME CONSTRUCT",
      [&](GainSlot& g, int32_t k) { measure_image(images, w, g, k); },
      [&](int32_t p, std::span<GainSlot> round) {
        std::vector<CountedImage> counted;
        for (size_t k = 0; k < round.size(); ++k) {
          const GainSlot& g = round[k];
          float gain = 0.0f;
          if (g.status != 0) {
            report_read_error(report, g.name, g.status);
          } else if (g.MGAIN > 0) {
            counted.push_back({k, n++});
            gain = g.S / static_cast<float>(g.MGAIN);
          }
          report.line(fmt::format("(I8,F8.3,I10)", p + static_cast<int32_t>(k), gain, g.MGAIN));
        }
        if (counted.empty()) return;
        const RowBlocks blocks{w.NX, w.NY};
        parallel_row_blocks(images.threads(), blocks, [&](int32_t, int32_t y1, int32_t y2) {
          for (const CountedImage& c : counted) {
            const float f = keep_mean_factor(c.n);
            for (size_t s = 0; s < w.SEGMENT.size(); ++s)
              add_segment(w, round[c.slot], s, c.n, f, y1, y2);
          }
        });
      });
  if (n == 0) fatal_error(report.listing(), "SPECIFIED DATA IMAGES UNAVAILABLE");

  const GainSummary s = integer_table(w, n);
  report.line("");
  report.line(fmt::format("(' NUMBER OF GAIN VALUES IN TABLE           ',I10)", s.K));
  report.line(fmt::format("(' MEAN GAIN VALUE                          ',F10.4)", s.mean));
  report.line(fmt::format("(' MINIMUM GAIN VALUE IN TABLE              ',F10.4)", s.min));
  report.line(fmt::format("(' MAXIMUM GAIN VALUE IN TABLE              ',F10.4)", s.max));
  report.line("");
  report.line("");
  if (s.K <= 0 || !(s.mean > 0.0))
    fatal_error(report.listing(), "CANNOT DETERMINE TABLE \"GAIN.cbf\"");
}

}  // namespace zirp
