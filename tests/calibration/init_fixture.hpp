// Test support for the INIT step: a synthetic run written from known truth
// (dark ramp, per-segment gains, a background plane in photons with
// per-image scales, Poisson counts from a fixed seed, Gaussian spots, a
// spot on every image, patches below the least valid value), the step's
// input owning its texts and arrays, a run of the step in a child process
// in the working directory, and tables read back with CBFlib.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "calibration/init.hpp"
#include "driver/scratch_folder.hpp"
#include "image/cbf_writer.hpp"
#include "image/correction_tables.hpp"
#include "image/image_types.hpp"
#include "support/cbflib_read.hpp"
#include "support/child_process.hpp"
#include "xycorr_fixture.hpp"  // file_text

namespace zirp::test {

inline std::string image_file(int32_t n) {
  char name[32];
  std::snprintf(name, sizeof name, "images/img_%03d.cbf", n);
  return name;
}

// SHOTNUMBERS for images 1..n.
inline void write_shot_numbers(int32_t n) {
  std::ofstream list("SHOTNUMBERS");
  char line[16];
  for (int32_t i = 1; i <= n; ++i) {
    std::snprintf(line, sizeof line, "%6d\n", i);
    list << line;
  }
}

// Zero spatial correction tables for an nx x ny detector.
inline void write_zero_tables(int32_t nx, int32_t ny) {
  const CorrectionTables t = CorrectionTables::zero(nx, ny);
  fcb_write(0, kXCorrectionsFile, {}, t.X, t.width(), t.height());
  fcb_write(0, kYCorrectionsFile, {}, t.Y, t.width(), t.height());
}

inline bool write_flat_image(const std::string& path, int32_t nx, int32_t ny, int32_t value) {
  const std::vector<int32_t> px(static_cast<size_t>(nx) * ny, value);
  return fcb_write(0, path, {}, px, nx, ny) == kCbfWritten;
}

struct Patch {
  int32_t x1, x2, y1, y2;  // pixels, inclusive
  int32_t images;          // below the least valid value on images 1..images
};

struct SyntheticRun {
  int32_t nx = 128, ny = 96;
  // A gap of 8 columns between the segments: no 7-pixel window sees both.
  // Background of 60 to 130 photons, so that ten images give the table to
  // about 1 % after smoothing.
  std::vector<std::array<int32_t, 4>> segments{{1, 60, 1, 96}, {69, 128, 1, 96}};
  std::vector<float> gains{2.0f, 3.5f};
  std::vector<double> scales{1.0, 1.25, 0.8, 1.1, 0.9, 1.0, 1.2, 0.85, 1.05, 0.95};
  int32_t wrong_size_image = 0;  // written at half the width when not 0
  std::vector<Patch> patches;
  std::array<int32_t, 2> fixed_spot{30, 40};  // a spot on every image
  int32_t spots_per_image = 6;
  double spot_photons = 400.0;  // at the spot's centre pixel
  uint32_t seed = 11;

  int32_t images() const {
    return static_cast<int32_t>(scales.size()) + (wrong_size_image > 0 ? 1 : 0);
  }
  static int32_t dark(int32_t x, int32_t y) { return 20 + x / 8 + y / 4; }
  static double background(int32_t x, int32_t y) { return 60.0 + 0.4 * x + 0.2 * y; }
  // The gain of the segment holding the pixel; 0 outside every segment.
  float gain(int32_t x, int32_t y) const {
    for (size_t s = 0; s < segments.size(); ++s) {
      const auto& r = segments[s];
      if (x >= r[0] && x <= r[1] && y >= r[2] && y <= r[3]) return gains[s];
    }
    return 0.0f;
  }
  bool in_patch(int32_t x, int32_t y, int32_t image) const {
    for (const Patch& p : patches)
      if (image <= p.images && x >= p.x1 && x <= p.x2 && y >= p.y1 && y <= p.y2) return true;
    return false;
  }

  // Writes images/img_NNN.cbf, SHOTNUMBERS, the dark image dark.cbf and
  // zero correction tables in the working directory.
  void write() const {
    std::filesystem::create_directories("images");
    std::mt19937 rng(seed);
    // Random spots at least 8 pixels inside a segment: a spot whose centre
    // lies on untrusted pixels is never marked, so its tails would count as
    // background.
    std::uniform_int_distribution<size_t> segment(0, segments.size() - 1);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto inside = [&](int32_t lo, int32_t hi) { return lo + 8 + unit(rng) * (hi - lo - 16); };
    std::vector<int32_t> px(static_cast<size_t>(nx) * ny);
    for (int32_t y = 1; y <= ny; ++y)
      for (int32_t x = 1; x <= nx; ++x) px[static_cast<size_t>(y - 1) * nx + x - 1] = dark(x, y);
    fcb_write(0, "dark.cbf", {}, px, nx, ny);
    size_t k = 0;
    for (int32_t image = 1; image <= images(); ++image) {
      if (image == wrong_size_image) {
        write_flat_image(image_file(image), nx / 2, ny, 100);
        continue;
      }
      const double scale = scales[k++];
      std::vector<std::array<double, 2>> spots{{double(fixed_spot[0]), double(fixed_spot[1])}};
      for (int32_t s = 0; s < spots_per_image; ++s) {
        const std::array<int32_t, 4>& r = segments[segment(rng)];
        const double x = inside(r[0], r[1]);
        spots.push_back({x, inside(r[2], r[3])});
      }
      for (int32_t y = 1; y <= ny; ++y)
        for (int32_t x = 1; x <= nx; ++x) {
          double photons = scale * background(x, y);
          for (const auto& s : spots) {
            const double r2 = (x - s[0]) * (x - s[0]) + (y - s[1]) * (y - s[1]);
            if (r2 < 25.0) photons += spot_photons * std::exp(-r2 / 2.0);
          }
          const float g = gain(x, y);
          const int32_t counts = std::poisson_distribution<int32_t>(photons)(rng);
          int32_t v = dark(x, y) + static_cast<int32_t>(std::lround((g > 0 ? g : 2.0f) * counts));
          if (in_patch(x, y, image)) v = -2;
          px[static_cast<size_t>(y - 1) * nx + x - 1] = v;
        }
      fcb_write(0, image_file(image), {}, px, nx, ny);
    }
    write_shot_numbers(images());
    write_zero_tables(nx, ny);
  }
};

// The step's input with every text and array it points to.
struct InitSetup {
  std::string version = "TEST VERSION";
  std::string DARK_CURRENT_IMAGE;
  std::string IMGFORMAT = format_word("CBF");
  std::string IMAGE_DIRECTORY = "images/img_???.cbf";
  std::string IMAGE_LIST = "SHOTNUMBERS";
  std::vector<std::array<float, 4>> ellipses, rectangles;
  std::vector<std::array<float, 8>> quads;
  std::vector<std::array<int32_t, 4>> segments;
  InitInput in;  // the numbers; texts and lists are set by input()

  InitSetup(int32_t nx, int32_t ny, int32_t images) {
    in.mask.NX = nx;
    in.mask.NY = ny;
    in.mask.NBX = 3;
    in.mask.NBY = 3;
    in.mask.TRUSTED_REGION = {0.0f, 1.5f};
    in.images.NAMLEN = 6;
    in.BACKGROUND_RANGE = {1, images};
    in.GAIN = -1.0f;
    in.MINIMUM_FRACTION_OF_BACKGROUND_REGION = 0.01f;
  }
  explicit InitSetup(const SyntheticRun& run) : InitSetup(run.nx, run.ny, run.images()) {
    segments = run.segments;
  }

  const InitInput& input() {
    if (segments.empty()) segments.push_back({1, in.mask.NX, 1, in.mask.NY});
    in.version = version;
    in.DARK_CURRENT_IMAGE = DARK_CURRENT_IMAGE;
    in.images.IMGFORMAT = IMGFORMAT;
    in.images.IMAGE_DIRECTORY = IMAGE_DIRECTORY;
    in.images.IMAGE_LIST = IMAGE_LIST;
    in.mask.UNTRUSTED_ELLIPSE = ellipses;
    in.mask.UNTRUSTED_RECTANGLE = rectangles;
    in.mask.UNTRUSTED_QUADRILATERAL = quads;
    in.mask.NSEG = static_cast<int32_t>(segments.size());
    in.mask.SEGMENT = segments;
    return in;
  }

  // Trusted by the border, the segments and the radius of 1.5 (no shapes,
  // zero correction tables).
  bool trusted(int32_t x, int32_t y) const {
    const InitInput& i = in;
    if (x <= i.mask.NBX || x >= i.mask.NX - i.mask.NBX || y <= i.mask.NBY ||
        y >= i.mask.NY - i.mask.NBY)
      return false;
    for (const auto& s : segments)
      if (x >= s[0] && x <= s[1] && y >= s[2] && y <= s[3]) return true;
    return false;
  }
};

struct InitRun {
  int status = -1;
  std::vector<std::string> out;      // standard output
  std::vector<std::string> listing;  // INIT.LP
};

// Runs the step in a child process in the working directory.
inline InitRun run_init(InitSetup& s) {
  const InitInput& in = s.input();
  const Child c = in_child([&] { init(in); });
  return {c.status, lines_of(c.out),
          lines_of(read_file("INIT.LP"))};
}

// A table of the working directory read by CBFlib; empty when it cannot be
// read or is not nx x ny.
inline std::vector<int32_t> table(const std::string& name, int32_t nx, int32_t ny) {
  std::vector<int32_t> px;
  size_t w = 0, h = 0;
  if (!cbflib_read(name, px, w, h) || w != size_t(nx) || h != size_t(ny)) return {};
  return px;
}

}  // namespace zirp::test
