// Types shared by every image reader: the image header, the reader status
// values and the format word.
//
// Pixels (IFRAME) are signed 32-bit values, x (fast) then y (slow): pixel
// (x, y), counted from 1, is element (y-1)*NX + x-1 of the caller's array,
// whose size is the capacity NPIX (0 asks for the header alone). The value
// -3 marks a pixel without a valid value.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zirp {

inline constexpr int32_t kNoPixel = -3;

// Reader status (IER).
inline constexpr int32_t kImageOk = 0;           // header read (and pixels unless NPIX = 0)
inline constexpr int32_t kImageReadFailed = -1;  // cannot open or read
inline constexpr int32_t kImageNotFormat = -3;   // not this reader's format
inline constexpr int32_t kImageUnsupported = -4; // header read, pixel encoding not decoded

struct ImageHeader {
  int32_t nx = -1;  // pixels along x
  int32_t ny = -1;  // pixels along y
  float qx = -1.0f; // pixel size along x, mm (-1: not given by the format)
  float qy = -1.0f; // pixel size along y, mm

  void reset() { *this = ImageHeader{}; }
};

// The 10-character, blank-padded format word.
inline constexpr size_t kFormatWordLength = 10;
inline std::string format_word(std::string_view w) {
  std::string s(w.substr(0, kFormatWordLength));
  s.resize(kFormatWordLength, ' ');
  return s;
}

// Every format reader has this form (the file handle is the caller's free
// handle; npix = iframe.size()). It returns IER.
using FormatReader = int32_t (*)(int idiag, int ifile, std::string_view name,
                                 std::span<int32_t> iframe, ImageHeader& header);

}  // namespace zirp
