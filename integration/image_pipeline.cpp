// The per-image pipeline of an INTEGRATE task: the task's loop over its
// images, and each image's reading, set-up, labels, gain map and classes
// (see image_pipeline.hpp).
#include "integration/image_pipeline.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "image/expand_image.hpp"
#include "image/getfrm.hpp"
#include "image/image_types.hpp"
#include "lib/attenuation.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/text_fields.hpp"
#include "worker/image_name.hpp"

namespace zirp {
namespace {

// CPU seconds of the calling thread.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

size_t largest_box_map(std::span<const PixelRegion> segments, int32_t nbx, int32_t nby) {
  int64_t most = 1;
  for (const PixelRegion& r : segments) most = std::max(most, box_layout(r, nbx, nby).map_size());
  return static_cast<size_t>(most);
}

}  // namespace

ImagePipeline::ImagePipeline(const IntegrationRun& run, const IntegrationTask& task)
    : run_(run), in_(*run.in), task_(task), echo_(task.k == 1 && run.job == 1) {
  const int64_t window = static_cast<int64_t>(2 * in_.NBX + 1) * (2 * in_.NBY + 1);
  if (window < 2 || run.NX < 1 || run.NY < 1 || run.NX > kLargestPixelIndex ||
      run.NY > kLargestPixelIndex || task.images.first < 1 ||
      task.images.last < task.images.first) {
    fatal_error("BAD PARAMETER VALUES IN \"INTEGRATE1\"");
  }
  npix_ = static_cast<size_t>(run.NX) * static_cast<size_t>(run.NY);

  // Rotation: the range in steps of 0.0001 degree about the unit axis.
  const float m = std::round(run.rotation_range / 0.0001f);
  const float len = std::sqrt(dot(run.rotation_axis, run.rotation_axis));
  if (len > 0.0001f && m >= 1.0f) {
    rotation_ = true;
    const float delta = m * 0.0001f;
    for (int i = 0; i < 3; ++i) rotax_[i] = run.rotation_axis[i] / len * delta;
  }
  dcut_ = 1.0f + in_.BACKGROUND_PIXEL * std::sqrt(4.0f / static_cast<float>(window - 1));
  n_ = in_.NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA_BETA;
  ng_ = static_cast<size_t>(2 * n_ + 1) * static_cast<size_t>(2 * n_ + 1);
  for (const std::string& words : in_.REFINE_SEGMENT) refjobs_.emplace_back(words);
  refjobs_.resize(run.segments.size());

  pixels_.resize(npix_);
  gain_.resize(npix_);
  cls_.resize(npix_);
  box_map_.resize(largest_box_map(run.SEGMENT, in_.NBX, in_.NBY));
  avg_.resize(2 * ng_);
  rmsseg_.resize(run.segments.size());
  nused_.resize(run.segments.size());
}

void ImagePipeline::listing(std::string_view text) {
  task_.listing->line(text);
  if (echo_) out_line(text);
}

bool ImagePipeline::read_pixels(const std::string& file) {
  if (trim_right(file).empty()) return false;
  std::string actual;
  if (expandimage(in_.SECONDS, file, task_.scratch, actual) != 0) return false;
  std::string format(in_.IMGFORMAT);  // a fresh copy: the reader writes its word back
  ImageHeader header;
  const int32_t ier = getfrm(0, task_.image_unit, actual, pixels_, format, header);
  // A reader may stop after the header of an image larger than the array,
  // and fills only the front of it for a smaller one: an image of another
  // size than NX x NY cannot be integrated.
  return ier == kImageOk && header.nx == run_.NX && header.ny == run_.NY;
}

bool ImagePipeline::set_up(const ImageResult& slot) {
  // Detector.
  const size_t nseg = run_.segments.size();
  segments_.resize(nseg);
  lab_.resize(nseg);
  for (size_t s = 0; s < nseg; ++s) {
    segments_[s] = {slot.frames[s], slot.ORGXS[s], slot.ORGYS[s], slot.FS[s]};
  }
  if (!(det2lab(run_.QX, run_.QY, slot.ORGX, slot.ORGY, slot.F, slot.frame, segments_, lab_) >
        0.0f)) {
    return false;
  }
  // Beam and absorption.
  lambda_ = slot.wavelength;
  const float scale = lambda_ * std::sqrt(dot(slot.beam, slot.beam));
  if (!(scale > 0.0f)) return false;
  for (int i = 0; i < 3; ++i) s0_[i] = slot.beam[i] / scale;
  air_ = in_.AIR < 0.0f ? luft(lambda_) : in_.AIR;
  sensor_ = 0.0f;
  if (in_.SENSOR_THICKNESS > 0.0f) {
    sensor_ = (in_.SILICON < 0.0f ? silicon(lambda_) : in_.SILICON) * in_.SENSOR_THICKNESS;
  }
  // Frame of the rotation axis and the beam.
  rotation_frame_ = Mat3{};
  if (rotation_) {
    set_column(rotation_frame_, 1, run_.rotation_axis);
    set_column(rotation_frame_, 2, s0_);
    if (unorm(rotation_frame_) != 0) return false;
  }
  return crystal_setup(slot.basis, run_.space_group, crystal_);
}

void ImagePipeline::label_pixels() {
  for (size_t p = 0; p < npix_; ++p) {
    if (run_.bkginit[p] == kNoPixel || pixels_[p] < in_.MINIMUM_VALID_PIXEL_VALUE) {
      pixels_[p] = kNoPixel;
    }
  }
  LabelGeometry g;
  g.lambda = lambda_;
  g.s0 = s0_;
  g.reduced = crystal_.reduced;
  g.reduced_rbasis = crystal_.reduced_rbasis;
  g.dmax = in_.INCLUDE_RESOLUTION_RANGE[0];
  g.dmin = in_.INCLUDE_RESOLUTION_RANGE[1];
  g.excluded = in_.EXCLUDE_RESOLUTION_RANGE;
  labels_.start();
  for (size_t s = 0; s < run_.segments.size(); ++s) {
    g.qedsl = lab_[s].qedsl;
    labels_.label_segment(run_.SEGMENT[s], run_.NX, run_.xy, g, pixels_);
  }
}

void ImagePipeline::estimate_gain() {
  std::fill(gain_.begin(), gain_.end(), -1.0f);
  const int32_t wx = 2 * in_.NBX + 1, wy = 2 * in_.NBY + 1;
  for (size_t s = 0; s < run_.SEGMENT.size(); ++s) {
    const PixelRegion& r = run_.SEGMENT[s];
    const GainEstimate e =
        gainseg(run_.NX, run_.NY, run_.blank, pixels_, r, in_.NBX, in_.NBY, box_map_);
    if (!(e.gain > 0.0f) || e.ngood < 1) {
      // Its reflections cannot be measured: say so, once per image.
      task_.listing->line(" !!! WARNING !!! NO GAIN ESTIMATE FOR SEGMENT " + std::to_string(s + 1) +
                          " OF IMAGE " + std::string(trim_right(file_)));
      continue;
    }
    // Box by box along each row of the region.
    const int32_t nbxb = (r[1] - r[0]) / wx + 1;
    for (int32_t y = r[2]; y <= r[3]; ++y) {
      const size_t row = static_cast<size_t>(run_.NX) * static_cast<size_t>(y - 1);
      const size_t box_row = static_cast<size_t>((y - r[2]) / wy) * static_cast<size_t>(nbxb);
      for (int32_t b = 0; b < nbxb; ++b) {
        const float g = box_map_[box_row + static_cast<size_t>(b)];
        if (!(g > 0.0f)) continue;
        const int32_t x1 = r[0] + b * wx, x2 = std::min(x1 + wx - 1, r[1]);
        for (size_t p = row + static_cast<size_t>(x1 - 1); p < row + static_cast<size_t>(x2); ++p) {
          if (pixels_[p] != kNoPixel) gain_[p] = g;
        }
      }
    }
  }
}

bool ImagePipeline::classify(ImageResult& slot) {
  const PixelClassCounts c = pixclas(in_.NBX, in_.NBY, run_.NX, run_.NY, in_.SIGNAL_PIXEL, dcut_,
                                     gain_, run_.blank, pixels_, cls_, pixclas_work_);
  slot.control[0] = 0;
  slot.control[1] = c.nclass0;
  slot.control[2] = c.nsig;
  return c.nclass0 >= 1 && c.nsig >= 1;
}

Vec3 ImagePipeline::reduced_vector(const HklRecord& r) const {
  const Mat3& a = crystal_.reduced_rbasis;
  const float h = r[0], k = r[1], l = r[2];
  return {a[0] * h + a[3] * k + a[6] * l, a[1] * h + a[4] * k + a[7] * l,
          a[2] * h + a[5] * k + a[8] * l};
}

void ImagePipeline::integrate_image(ImageResult& slot, RecordWriter& bin) {
  double last = thread_seconds();
  // Adds the time since the previous stage ended to `stage`.
  auto lap = [&](double& stage) {
    const double now = thread_seconds();
    stage += now - last;
    last = now;
    return true;
  };
  slot.control.fill(0);
  slot.profile.fill(0.0f);
  file_ = image_file_name(run_.DIRNAME, slot.name);
  slot.control[0] = kImageUnreadable;
  if (read_pixels(file_) && lap(times_.read)) {
    slot.control[0] = kImageSetupFailed;
    if (set_up(slot) && lap(times_.setup)) {
      label_pixels();
      lap(times_.labels);
      estimate_gain();
      lap(times_.gain);
      if (classify(slot) && lap(times_.classes) && measure_strong_spots(slot) &&
          lap(times_.strong_spots) && collect_profiles(slot) && average_profile() &&
          lap(times_.profiles) && refine(slot) && lap(times_.refinement) &&
          integrate_reflections(slot, bin)) {
        write_listing_block(slot);
        lap(times_.reflections);
      }
    }
  }
  task_.listing->line(fmt::format(
      "(/,' Number of integrated reflections (<0:error)',I8,/,1X,36('--'))", slot.control[0]));
  if (echo_) {
    out_line(fmt::format("(/,1X,(A),/,6I10,/,1X,36('--'))", trim_right(file_), slot.control));
  }
}

void integrate1(const IntegrationRun& run, const IntegrationTask& task,
                std::span<ImageResult> slots) {
  RecordWriter bin;
  if (!bin.open(task.bin_name, task.bin_unit)) {
    stop_with_lines({"", " !!! ERROR !!! Cannot open file: " + task.bin_name});
  }
  ImagePipeline pipeline(run, task);
  for (int32_t p = task.images.first; p <= task.images.last; ++p) {
    pipeline.integrate_image(slots[static_cast<size_t>(p - 1)], bin);
  }
  if (!bin.close()) stop_with_lines({"", " !!! ERROR !!! Cannot write file: " + task.bin_name});
}

}  // namespace zirp
