// Speed of the brass-plate method of the XYCORR step on a 1475 x 1679
// detector: a synthetic plate of about 2000 Gaussian holes 35 pixels apart,
// turned by 1.5 degrees and moved by a smooth distortion of a few pixels,
// on a noisy floor. Times the whole step (reading the image, the search,
// indexing, fit, tables, FRAME.cbf and the listing) and its pieces on
// their own. Runs in a scratch folder under the temporary directory; the
// step's own lines go to /dev/null.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_timing.hpp"
#include "tests/support/scratch_dir.hpp"
#include "calibration/brass_plate.hpp"
#include "calibration/xycorr.hpp"
#include "image/cbf_writer.hpp"
#include "tests/calibration/brass_plate_image.hpp"

namespace {

using zirp::bench::quietly;
using zirp::bench::time_it;

constexpr int32_t kNx = 1475, kNy = 1679;
constexpr float kOrgx = 741.3f, kOrgy = 832.8f;

std::array<double, 2> smooth(double x, double y) {
  const double u = (x - kNx / 2.0) / kNx, v = (y - kNy / 2.0) / kNy;
  return {x + 3.0 * u * u - 2.0 * u * v + 1.5 * v, y + 2.5 * v * v + 1.2 * u * v - 0.8 * u};
}

}  // namespace

int main() {
  const zirp::test::ScratchDir scratch(true);  // the working folder while it lives

  zirp::test::PlateModel m;
  m.nx = kNx;
  m.ny = kNy;
  m.h = 35.0;
  m.angle = 1.5;
  m.centre = {kOrgx + 3.1, kOrgy - 2.4};
  m.distortion = smooth;
  m.peak = 6000.0;
  m.sigma = 2.0;
  const zirp::test::PlateImage plate = zirp::test::make_plate(m);
  if (zirp::fcb_write(0, "plate.cbf", {}, plate.pixels, kNx, kNy) != 0) {
    std::fprintf(stderr, "cannot write the plate image\n");
    return 1;
  }

  const std::vector<std::array<int32_t, 4>> segment = {{1, kNx, 1, kNy}};
  const std::vector<std::array<float, 9>> eds = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  const std::vector<float> zero = {0.0f};
  zirp::XycorrInput in;
  in.version = "BENCH";
  in.DETECTOR = "SIEMENS";
  in.detector.NX = kNx;
  in.detector.NY = kNy;
  in.detector.QX = in.detector.QY = 0.1f;
  in.hole_distance = static_cast<float>(m.h);
  in.MXHOLE = 3000;
  in.MNHOLE = 100;
  in.BRASS_PLATE_IMAGE = "plate.cbf";
  in.detector.ORGX = kOrgx;
  in.detector.ORGY = kOrgy;
  in.detector.DETECTOR_DISTANCE = 100.0f;
  in.detector.ED = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  in.detector.NSEG = 1;
  in.detector.SEGMENT = segment;
  in.detector.EDS = eds;
  in.detector.ORGXS = zero;
  in.detector.ORGYS = zero;
  in.detector.FS = zero;

  std::printf("plate %d x %d, %zu holes, pitch %.0f pixels\n", kNx, kNy, plate.holes.size(), m.h);
  time_it("XYCORR, brass plate (whole step)", 10, [&] { quietly([&] { zirp::xycorr(in); }); });

  // The pieces on their own.
  std::vector<int32_t> image = plate.pixels;
  int64_t sum = 0;
  for (const int32_t v : image) sum += v;
  const int32_t K = static_cast<int32_t>(std::lround(static_cast<double>(sum) / image.size()));
  std::vector<zirp::BrassSpot> spots;
  time_it("spot search (candidates, 9 x 9 maxima)", 10,
          [&] { zirp::brass_candidates(image, kNx, kNy, K, in.MXHOLE, spots); });
  std::vector<zirp::BrassSpot> kept;
  time_it("close spots dropped", 10, [&] {
    kept = spots;
    zirp::drop_close_spots(kept, 0.65f * in.hole_distance);
  });
  std::vector<zirp::Point2> p0(kept.size());
  for (size_t i = 0; i < kept.size(); ++i) p0[i] = {kept[i].x - kOrgx, kept[i].y - kOrgy};
  std::vector<zirp::Point2> p;
  time_it("distort (101 trials)", 10, [&] {
    p = p0;
    zirp::distort(in.hole_distance, p);
  });
  std::vector<zirp::GridIndex> index;
  const float g = 1.0f / in.hole_distance;
  time_it("calidx (spanning tree)", 10,
          [&] { zirp::calidx(p, {g, 0, 0, g}, 0.1f, 1.0f, 0, 0, index); });
  std::printf("  %zu spots found, %zu kept\n", spots.size(), kept.size());

  return 0;
}
