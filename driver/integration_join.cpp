// INTEGRATE join: INTEGRATE.HKL and the jobs' part of INTEGRATE.LP from the
// integration jobs' files.
//
// bin1_nn.tmp, framed records, one file per job: the job's image count
// (32-bit); one ImageResult per image (worker/integration_records.hpp);
// then the job's CPU and elapsed seconds (may be missing). bin2_nn.tmp: for
// each image with at least one reflection, that many IntegratedReflection
// records. LP_nn.tmp: the job's listing, copied into INTEGRATE.LP.
//
// Images with at least one reflection are accepted and numbered 1, 2, ...
// in image order; their mean detector geometry (made orthonormal) goes into
// the header. The jobs together must report exactly NIMG images.
// INTEGRATE.HKL is streamed from bin2_nn.tmp and replaces its previous
// version only once complete. Without an accepted image it is not written:
// the listing and the summary are, then the step stops with an error, so
// that an earlier good INTEGRATE.HKL is never replaced by an empty one.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "worker/integrate_hkl.hpp"
#include "worker/job_files.hpp"
#include "driver/join_files.hpp"
#include "driver/joins.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/file_units.hpp"
#include "lib/record_file.hpp"
#include "lib/runtime.hpp"
#include "lib/small_linalg.hpp"

namespace zirp {
namespace {

constexpr size_t kListingWidth = 180;
constexpr size_t kFileNameField = 50;

// Sums of the detector geometry over the accepted images, in image order.
struct MeanGeometry {
  DetectorPlacement detector{0.0f, 0.0f, 0.0f, Mat3{}};
  std::vector<DetectorSegment> segments;

  explicit MeanGeometry(size_t NSEG) : segments(NSEG, DetectorSegment{Mat3{}}) {}

  void add(const ImageGeometry& g) {
    detector.ORGX += g.ORGX;
    detector.ORGY += g.ORGY;
    detector.F += g.F;
    for (size_t i = 0; i < 9; ++i) detector.ED[i] += g.ED[i];
    for (size_t s = 0; s < segments.size(); ++s) {
      DetectorSegment& sum = segments[s];
      sum.orgxs += g.segments[s].orgxs;
      sum.orgys += g.segments[s].orgys;
      sum.fs += g.segments[s].fs;
      for (size_t i = 0; i < 9; ++i) sum.eds[i] += g.segments[s].eds[i];
    }
  }

  // Sums times 1/n (0 without an accepted image); frames made orthonormal
  // where they can be.
  void finish(size_t n) {
    const float scale = n > 0 ? 1.0f / static_cast<float>(n) : 0.0f;
    detector.ORGX *= scale;
    detector.ORGY *= scale;
    detector.F *= scale;
    for (float& v : detector.ED) v *= scale;
    unorm(detector.ED);
    for (DetectorSegment& s : segments) {
      s.orgxs *= scale;
      s.orgys *= scale;
      s.fs *= scale;
      for (float& v : s.eds) v *= scale;
      unorm(s.eds);
    }
  }
};

}  // namespace

void join_integrate(TextWriter& LP, const IntegrateJoinInput& in, std::span<float> TIMES) {
  const std::string date = datum();
  std::array<int32_t, 2> units{};
  freelun(units);
  if (units[0] == 0 || units[1] == 0) fatal_error("CANNOT ASSIGN FILE HANDLES");

  const size_t NSEG = static_cast<size_t>(std::max(in.run.NSEG, 0));
  const size_t NAMLEN = static_cast<size_t>(std::max(in.NAMLEN, 0));
  ReplacedFile hkl;
  auto cannot_read = [&](const std::string& file) {
    hkl.abandon();
    std::string name = file;
    if (name.size() < kFileNameField) name.resize(kFileNameField, ' ');
    stop_with_lines({" !!! ERROR !!! CANNOT READ " + name});
  };
  auto cannot_write = [&] {
    hkl.abandon();
    fatal_error("CANNOT WRITE \"" + std::string(kIntegrateFileName) + "\"");
  };

  // The image results of all jobs; the accepted ones are kept without their
  // segments, which the header gives only as means.
  std::vector<ImageResult> accepted;
  std::vector<int32_t> reflections_of;  // per image of the step
  std::vector<int32_t> images_of_job;
  MeanGeometry mean(NSEG);
  ImageResult r;
  r.geometry.segments.resize(NSEG);
  std::vector<std::byte> record;
  int64_t R = 0;
  std::string last;
  for (int32_t j = 1; j <= in.NJOBS; ++j) {
    last = job_file_name(kStepResultPrefix, j);
    RecordReader file;
    int32_t count = 0;
    if (!file.open(last, units[0]) || !next_record(file, record, 4)) cannot_read(last);
    RecordCursor(record).i32(count);
    if (count < 0) cannot_read(last);
    for (int32_t i = 0; i < count; ++i) {
      if (reflections_of.size() >= static_cast<size_t>(std::max(in.NIMG, 0))) cannot_read(last);
      if (!next_record(file, record, image_result_bytes(NAMLEN, NSEG)) ||
          !get_image_result(record, NAMLEN, r)) {
        cannot_read(last);
      }
      const int32_t c = r.control[0];
      reflections_of.push_back(c);
      if (c < 1) continue;
      R += c;
      mean.add(r.geometry);
      accepted.push_back({r.name, without_segments(r.geometry), r.control, r.profile});
    }
    images_of_job.push_back(count);
    if (read_times(file, job_times(TIMES, j)) == TimesRecord::Bad) cannot_read(last);
    file.close();
    remove_job_file(last);
  }
  if (reflections_of.size() != static_cast<size_t>(std::max(in.NIMG, 0))) cannot_read(last);
  mean.finish(accepted.size());

  HklRun run = in.run;
  run.date = date;
  run.images = static_cast<int32_t>(accepted.size());
  run.reflections = R;
  run.x_axis = column(mean.detector.ED, 0);
  run.y_axis = column(mean.detector.ED, 1);
  run.ORGX = mean.detector.ORGX;
  run.ORGY = mean.detector.ORGY;
  run.F = mean.detector.F;
  std::vector<HklSegment> segments(NSEG);
  for (size_t s = 0; s < NSEG; ++s) {
    const DetectorSegment& m = mean.segments[s];
    if (s < in.SEGMENT.size()) segments[s].range = in.SEGMENT[s];
    segments[s].x_axis = column(m.eds, 0);
    segments[s].y_axis = column(m.eds, 1);
    segments[s].ORGX = m.orgxs;
    segments[s].ORGY = m.orgys;
    segments[s].F = m.fs;
  }
  // Without an accepted image the previous INTEGRATE.HKL stays.
  const bool write_hkl = !accepted.empty();
  if (write_hkl) {
    if (!hkl.open(kIntegrateFileName, units[1])) cannot_write();
    write_hkl_header(hkl.out(), run, segments, accepted);
  }

  // The reflections, image after image.
  HklReflectionLine reflection_line;
  int32_t image = 0;
  size_t next = 0;  // first image of the job
  for (int32_t j = 1; j <= in.NJOBS; ++j) {
    const std::string name = job_file_name(kReflectionJobPrefix, j);
    RecordReader file;
    if (!file.open(name, units[0])) cannot_read(name);
    const size_t end = next + static_cast<size_t>(images_of_job[static_cast<size_t>(j - 1)]);
    for (; next < end; ++next) {
      const int32_t c = reflections_of[next];
      if (c < 1) continue;
      ++image;
      for (int32_t k = 0; k < c; ++k) {
        IntegratedReflection x;
        if (!next_record(file, record, kIntegratedReflectionBytes) || !get_reflection(record, x)) {
          cannot_read(name);
        }
        hkl.out().line(reflection_line(x, image));
      }
    }
    file.close();
    remove_job_file(name);
  }
  if (write_hkl) {
    hkl.out().line(kEndOfData);
    if (!hkl.commit()) cannot_write();
  }

  for (int32_t j = 1; j <= in.NJOBS; ++j) {
    const std::string piece = job_file_name(kListingPiecePrefix, j);
    if (!copy_listing_piece(LP, piece, kListingWidth, units[0])) cannot_read(piece);
  }
  to_listing_and_stdout(LP, fmt::format("(/' NUMBER OF  GIVEN   IMAGES                ',I10/"
                                        "' NUMBER OF ACCEPTED IMAGES                ',I10/"
                                        "' NUMBER OF REFLECTIONS ON \"" +
                                            std::string(kIntegrateFileName) + "\" ',I10)",
                                        in.NIMG, static_cast<int32_t>(accepted.size()), R));
  if (!write_hkl) {
    fatal_error(LP, "NO IMAGE INTEGRATED (SEE THE STATUS OF EACH IMAGE IN \"INTEGRATE.LP\"); "
                    "\"INTEGRATE.HKL\" NOT CHANGED");
  }
}

}  // namespace zirp
