// Test helpers of the COLSPOT tests: Gaussian spots at chosen sub-pixel
// centres added to images made by the test (support/test_image.hpp), the
// four calibration tables written as CBF files, and a COLSPOT job input
// for a flat detector facing the beam.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "image/cbf_writer.hpp"
#include "image/correction_tables.hpp"
#include "spots/colspot.hpp"
#include "../support/test_image.hpp"
#include "../support/whole_files.hpp"

namespace zirp::test {

// Adds a Gaussian spot of `peak` counts at its maximum, width sigma
// (pixels), centred at (cx, cy) in pixel coordinates (pixel centres at
// whole numbers), each pixel drawn from Poisson of its expected counts.
inline void add_spot(Image& m, double cx, double cy, double sigma, double peak, std::mt19937& rng) {
  const int32_t r = static_cast<int32_t>(std::ceil(5 * sigma));
  for (int32_t y = static_cast<int32_t>(cy) - r; y <= static_cast<int32_t>(cy) + r; ++y) {
    for (int32_t x = static_cast<int32_t>(cx) - r; x <= static_cast<int32_t>(cx) + r; ++x) {
      if (x < 1 || y < 1 || x > m.nx || y > m.ny) continue;
      const double e = peak * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) /
                                        (2 * sigma * sigma));
      m.at(x, y) += std::poisson_distribution<int32_t>(e)(rng);
    }
  }
}

// The four tables of an nx x ny detector: constant X and Y correction
// entries (tenths of a pixel), GAIN.cbf of `gain` (1000 = gain 1) and
// BKGINIT.cbf of `background` (100 times the counts; -3 untrusted).
inline bool write_tables(int32_t nx, int32_t ny, int32_t x_entry, int32_t y_entry,
                         const Image& gain, const Image& background) {
  const int32_t w = last_node(nx) + 1, h = last_node(ny) + 1;
  const std::vector<int32_t> xt(static_cast<size_t>(w) * static_cast<size_t>(h), x_entry);
  const std::vector<int32_t> yt(xt.size(), y_entry);
  return fcb_write(0, kXCorrectionsFile, {}, xt, w, h) == kCbfWritten &&
         fcb_write(0, kYCorrectionsFile, {}, yt, w, h) == kCbfWritten &&
         fcb_write(0, "GAIN.cbf", {}, gain.pixels, nx, ny) == kCbfWritten &&
         fcb_write(0, "BKGINIT.cbf", {}, background.pixels, nx, ny) == kCbfWritten;
}

// Zero corrections, gain 1 and a trusted background of 10 counts.
inline bool write_plain_tables(int32_t nx, int32_t ny) {
  return write_tables(nx, ny, 0, 0, Image(nx, ny, 1000), Image(nx, ny, 1000));
}

// A flat detector facing the beam at 100 mm, pixels of 0.1 mm, its origin
// at pixel (ORGX, ORGY): d = (0.1 (x - ORGX), 0.1 (y - ORGY), 100).
inline std::array<float, 9> flat_detector(float ORGX, float ORGY) {
  return {0.1f, 0.0f, 0.0f, 0.0f, 0.1f, 0.0f, -0.1f * ORGX, -0.1f * ORGY, 100.0f};
}

// A COLSPOT job input over an nx x ny detector, one segment covering it,
// images named by the list file LIST in the working directory.
struct ColspotSetup {
  std::vector<std::array<int32_t, 4>> segments;
  std::vector<std::array<float, 9>> qedsl;
  std::string format = "CBF       ";
  std::string directory = "./";
  std::string list = "LIST";
  ColspotInput in;

  ColspotSetup(int32_t nx, int32_t ny, int32_t NIMG, int32_t NAMLEN)
      : segments{{1, nx, 1, ny}}, qedsl{flat_detector(nx / 2.0f, ny / 2.0f)} {
    in.INCIDENT_BEAM_DIRECTION = {0.0f, 0.0f, 1.0f};
    in.MINIMUM_VALID_PIXEL_VALUE = 0;
    in.MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT = 1;
    in.MINIMUM_NUMBER_OF_SPOTS = 1;
    in.MAXIMUM_NUMBER_OF_SPOTS = 1000;
    in.STRONG_PIXEL = 5.0f;
    in.NBX = 3;
    in.NBY = 3;
    in.NX = nx;
    in.NY = ny;
    in.images.NAMLEN = NAMLEN;
    in.images.NIMG = NIMG;
    in.NTHREADS = 1;
    in.NJOBS = 1;
  }
  ColspotInput input() const {
    ColspotInput c = in;
    c.NSEG = static_cast<int32_t>(segments.size());
    c.SEGMENT = segments;
    c.QEDSL = qedsl;
    c.images.IMGFORMAT = format;
    c.images.IMAGE_DIRECTORY = directory;
    c.images.IMAGE_LIST = list;
    return c;
  }
};

}  // namespace zirp::test

namespace zirp::test {

// One image of SPOT_nn.tmp: its five header values and its spot records.
struct JobImage {
  std::array<int32_t, 5> header{};
  std::vector<int32_t> segment;
  std::vector<std::array<float, 5>> spot;  // x, y, strength, spread 1, spread 2
  bool operator==(const JobImage&) const = default;
};

struct JobFile {
  bool complete = false;  // end record, times and nothing after
  std::vector<JobImage> images;
  float cpu = -1.0f, elapsed = -1.0f;
};

JobFile read_job_file(const std::string& path);

}  // namespace zirp::test
