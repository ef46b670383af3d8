// Speed of the POWDER step on a SPOT.ZIRP of 10^6 spots (1000 images of
// 1000 spots) on a detector of two tilted segments: reading the file,
// projecting every spot and writing POWDER.cbf and the listing. Runs in a
// scratch folder under the temporary directory; the step's own lines go
// to /dev/null.
#include "calibration/powder.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_timing.hpp"
#include "tests/support/scratch_dir.hpp"

int main() {
  const zirp::test::ScratchDir scratch(true);  // the working folder while it lives

  constexpr int kImages = 1000, kSpots = 1000;
  {
    std::FILE* f = std::fopen("SPOT.ZIRP", "w");
    if (f == nullptr) return 1;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> x(1.0, 2463.0), y(1.0, 2527.0), s(50.0, 5000.0);
    std::fprintf(f, "img_?????.cbf\n");
    for (int i = 1; i <= kImages; ++i) {
      std::fprintf(f, "img_%05d.cbf\n%10d%10d%10d\n", i, 50000, kSpots, kSpots);
      for (int k = 0; k < kSpots; ++k) {
        const double px = x(rng);
        std::fprintf(f, "%5d%9.1f%9.1f%9.0f\n", px < 1231.0 ? 1 : 2, px, y(rng), s(rng));
      }
    }
    std::fclose(f);
  }
  std::printf("SPOT.ZIRP: %d images, %d spots, %.1f MB\n", kImages, kImages * kSpots,
              static_cast<double>(std::filesystem::file_size("SPOT.ZIRP")) / 1e6);

  const std::vector<std::array<float, 9>> eds = {{1, 0, 0, 0, 1, 0, 0, 0, 1},
                                                 {0.9998f, 0.0175f, 0, -0.0175f, 0.9998f, 0, 0, 0, 1}};
  const std::vector<float> orgxs = {0.0f, 3.0f}, orgys = {0.0f, -2.0f}, fs_ = {0.0f, 0.8f};
  zirp::PowderInput in;
  in.version = "BENCH";
  in.INCIDENT_BEAM_DIRECTION = {0.002f, -0.001f, 1.0f};
  in.POWDER_CENTER_CORRECTION = {0.0f, 0.0f, 0.0005f};
  in.detector.QX = in.detector.QY = 0.172f;
  in.detector.ORGX = 1231.5f;
  in.detector.ORGY = 1263.5f;
  in.detector.DETECTOR_DISTANCE = 200.0f;
  in.detector.ED = {0.9962f, 0.0f, -0.0872f, 0, 1, 0, 0.0872f, 0.0f, 0.9962f};
  in.detector.NSEG = 2;
  in.detector.ORGXS = orgxs;
  in.detector.ORGYS = orgys;
  in.detector.FS = fs_;
  in.detector.EDS = eds;
  zirp::bench::time_it("POWDER, 10^6 spots", 5, [&] { zirp::bench::quietly([&] { zirp::powder(in); }); });

  return 0;
}
