// Speed of the XYCORR step and the trusted-pixel mask on a 1475 x 1679
// detector of three segments: the whole step with sensor parallax and two
// geometric correction images (reading both images, the tables, writing
// them and the listing), the mask with three shapes of each kind, and the
// node lookup of a real position. Runs in a scratch folder under the
// temporary directory; the step's own lines go to /dev/null.
#include "calibration/xycorr.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "calibration/goodpix.hpp"
#include "image/cbf_writer.hpp"
#include "image/correction_tables.hpp"
#include "bench_timing.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

using zirp::bench::quietly;
using zirp::bench::time_it;

constexpr int32_t kNx = 1475, kNy = 1679;

// Smooth distortions of a few pixels, in hundredths.
void write_geometric_images() {
  std::vector<int32_t> gx(static_cast<size_t>(kNx) * kNy), gy(gx.size());
  for (int32_t y = 1; y <= kNy; ++y)
    for (int32_t x = 1; x <= kNx; ++x) {
      const double u = (x - kNx / 2.0) / kNx, v = (y - kNy / 2.0) / kNy;
      const size_t i = static_cast<size_t>(y - 1) * kNx + (x - 1);
      gx[i] = static_cast<int32_t>(std::lround(250.0 * u * (1.0 + v) + 40.0 * std::sin(9.0 * v)));
      gy[i] = static_cast<int32_t>(std::lround(-180.0 * v * (1.0 - u) + 30.0 * std::cos(7.0 * u)));
    }
  if (zirp::fcb_write(0, "gx.cbf", {}, gx, kNx, kNy) != 0 ||
      zirp::fcb_write(0, "gy.cbf", {}, gy, kNx, kNy) != 0) {
    std::fprintf(stderr, "cannot write the geometric images\n");
    std::exit(1);
  }
}

}  // namespace

int main() {
  const zirp::test::ScratchDir scratch(true);  // the working folder while it lives
  write_geometric_images();

  // Three segments in a row of modules, 7 pixels apart.
  const std::vector<std::array<int32_t, 4>> segments = {
      {1, 487, 1, kNy}, {495, 981, 1, kNy}, {989, kNx, 1, kNy}};
  const std::vector<std::array<float, 9>> eds(3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  const std::vector<float> zeros(3, 0.0f);

  zirp::XycorrInput in;
  in.version = "BENCH";
  in.DETECTOR = "PILATUS 2M";
  in.detector.NX = kNx;
  in.detector.NY = kNy;
  in.detector.QX = in.detector.QY = 0.172f;
  in.X_GEO_CORR = "gx.cbf";
  in.Y_GEO_CORR = "gy.cbf CBF";
  in.SENSOR_THICKNESS = 0.45f;
  in.SILICON = 3.96f;
  in.detector.ORGX = 730.2f;
  in.detector.ORGY = 851.7f;
  in.detector.DETECTOR_DISTANCE = 180.0f;
  in.detector.ED = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  in.detector.NSEG = 3;
  in.detector.SEGMENT = segments;
  in.detector.EDS = eds;
  in.detector.ORGXS = zeros;
  in.detector.ORGYS = zeros;
  in.detector.FS = zeros;

  std::printf("detector %d x %d, 3 segments, tables %d x %d nodes\n", kNx, kNy,
              zirp::last_node(kNx) + 1, zirp::last_node(kNy) + 1);
  time_it("XYCORR, parallax + 2 geometric images", 10, [&] { quietly([&] { zirp::xycorr(in); }); });

  const std::vector<std::array<float, 4>> ellipses = {
      {700, 760, 820, 880}, {100.5f, 300.2f, 1200, 1500}, {1300, 1460, 20, 90}};
  const std::vector<std::array<float, 4>> rectangles = {
      {720, 1475, 840, 862}, {0, 30, 0, 1679}, {400.5f, 600.5f, 1600, 1679}};
  const std::vector<std::array<float, 8>> quads = {{600, 100, 700, 120, 690, 300, 590, 280},
                                                   {1000, 1000, 1200, 1010, 1190, 1300, 1010, 1200},
                                                   {200, 600, 260, 600, 260, 700, 200, 700}};
  zirp::GoodpixInput g;
  g.TRUSTED_REGION = {0.05f, 1.3f};
  g.NX = kNx;
  g.NY = kNy;
  g.NBX = g.NBY = 3;
  g.UNTRUSTED_ELLIPSE = ellipses;
  g.UNTRUSTED_RECTANGLE = rectangles;
  g.UNTRUSTED_QUADRILATERAL = quads;
  g.NSEG = 3;
  g.SEGMENT = segments;
  std::vector<int8_t> mask(static_cast<size_t>(kNx) * kNy);
  int64_t trusted = 0;
  time_it("goodpix, 3 shapes of each kind (tables read)", 20,
          [&] { trusted = zirp::goodpix(g, mask); });
  std::printf("  %lld trusted pixels\n", static_cast<long long>(trusted));

  zirp::CorrectionTables t;
  if (zirp::read_correction_tables(0, "INIT.tmp", kNx, kNy, t) != zirp::kTablesRead) return 1;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> px(-20.0, kNx + 20.0), py(-20.0, kNy + 20.0);
  std::vector<std::array<double, 2>> positions(1 << 20);
  for (auto& p : positions) p = {px(rng), py(rng)};
  int64_t sum = 0;
  time_it("node lookup of 2^20 real positions", 20, [&] {
    for (const auto& p : positions) sum += t.X[t.position_node(p[0], p[1])];
  });
  time_it("node lookup of 2^20 pixels", 20, [&] {
    for (int32_t y = 1; y <= 640; ++y)
      for (int32_t x = 1; x <= 1638 && x <= kNx; ++x) sum += t.X[t.pixel_node(x, y)];
  });
  std::printf("  (checksum %lld)\n", static_cast<long long>(sum));

  return 0;
}
