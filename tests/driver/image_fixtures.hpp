// Test helper: small image files for the image set, written by the
// project's CBF writer or byte by byte (an SMV header that gives the pixel
// size), and the keywords that every complete ZIRP.INP needs besides its
// images.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "image/cbf_writer.hpp"

namespace zirp::test {

// An nx x ny CBF image whose pixels count up from 0.
inline bool write_cbf_image(const std::string& path, int32_t nx, int32_t ny) {
  std::vector<int32_t> pixels(static_cast<size_t>(nx) * static_cast<size_t>(ny));
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<int32_t>(i % 1000);
  return fcb_write(0, path, {}, pixels, nx, ny) == kCbfWritten;
}

// The 512-byte header of an SMV image of nx x ny 16-bit pixels with square
// pixels of `pixel_mm`; enough for a header-only read.
inline void write_smv_header(const std::string& path, int32_t nx, int32_t ny,
                             const std::string& pixel_mm) {
  std::string h = "{\nHEADER_BYTES=512;\nDIM=2;\nBYTE_ORDER=little_endian;\nTYPE=unsigned_short;\n"
                  "SIZE1=" + std::to_string(nx) + ";\nSIZE2=" + std::to_string(ny) +
                  ";\nPIXEL_SIZE=" + pixel_mm + ";\n}\n";
  h.resize(512, ' ');
  std::ofstream(path, std::ios::binary) << h;
}

// Every keyword a run needs besides the images and the pixel size.
inline constexpr const char* kRequiredKeywords =
    "OVERLOAD= 65000 X-RAY_WAVELENGTH= 1.0\n"
    "DIRECTION_OF_DETECTOR_X-AXIS= 1 0 0 DIRECTION_OF_DETECTOR_Y-AXIS= 0 1 0\n"
    "FRACTION_OF_POLARIZATION= 0.99 POLARIZATION_PLANE_NORMAL= 0 1 0\n";

// The same with the pixel size, which CBF images do not carry.
inline std::string required_keywords_and_pixel_size() {
  return std::string(kRequiredKeywords) + "QX= 0.172 QY= 0.172\n";
}

}  // namespace zirp::test
