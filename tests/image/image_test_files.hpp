// Test helpers for the image tests: CBF files assembled byte by byte from
// their text lines and a given pixel stream (without the system's writer),
// and a one-call CBF read. Scratch folders and whole-file reads and writes
// are the shared ones of tests/support/.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image/format_readers.hpp"
#include "support/scratch_dir.hpp"
#include "support/whole_files.hpp"

namespace zirp::test {

inline std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s.push_back(static_cast<char>(x));
  return s;
}

// The parts of a hand-made CBF file that a test may change.
struct HandCbf {
  std::string signature = "###CBF: VERSION 1.5";
  std::string conversions = "x-CBF_BYTE_OFFSET";
  std::string encoding = "BINARY";
  std::string byte_order = "LITTLE_ENDIAN";
  std::string fastest = "1";
  std::string second = "1";
  std::string before_marker;  // bytes between the header's empty line and the marker
  std::string stream;         // the compressed pixels
  std::string size;           // X-Binary-Size ("": the stream's size)
  bool size_line = true;      // false: no X-Binary-Size line
  std::string elements;       // X-Binary-Number-of-Elements ("": no such line)
  std::string padding;        // X-Binary-Size-Padding ("": no such line)
  std::string after_stream;   // bytes between the stream and the closing line end
};

inline std::string make_cbf(const HandCbf& h) {
  std::vector<std::string> lines = {h.signature, "", "data_hand", "", "_array_data.data", ";",
                                    "--CIF-BINARY-FORMAT-SECTION--",
                                    "Content-Type: application/octet-stream;",
                                    "     conversions=\"" + h.conversions + "\"",
                                    "Content-Transfer-Encoding: " + h.encoding};
  if (h.size_line) {
    lines.push_back("X-Binary-Size: " +
                    (h.size.empty() ? std::to_string(h.stream.size()) : h.size));
  }
  lines.push_back("X-Binary-ID: 1");
  lines.push_back("X-Binary-Element-Type: \"signed 32-bit integer\"");
  lines.push_back("X-Binary-Element-Byte-Order: " + h.byte_order);
  if (!h.elements.empty()) lines.push_back("X-Binary-Number-of-Elements: " + h.elements);
  lines.push_back("X-Binary-Size-Fastest-Dimension: " + h.fastest);
  lines.push_back("X-Binary-Size-Second-Dimension: " + h.second);
  if (!h.padding.empty()) lines.push_back("X-Binary-Size-Padding: " + h.padding);
  lines.push_back("");
  std::string s;
  for (const std::string& line : lines) {
    s += line;
    s += "\r\n";
  }
  s += h.before_marker;
  s += bytes({0x0C, 0x1A, 0x04, 0xD5});
  s += h.stream;
  s += h.after_stream;
  s += "\r\n--CIF-BINARY-FORMAT-SECTION----\r\n;\r\n";
  return s;
}

// The outcome of one fcb_read into an array of npix pixels preset to `fill`.
struct CbfRead {
  int32_t ier;
  ImageHeader h;
  std::vector<int32_t> px;
};

inline CbfRead read_cbf(const std::string& path, size_t npix, int32_t fill = 77) {
  CbfRead r;
  r.px.assign(npix, fill);
  r.ier = fcb_read(0, 0, path, r.px, r.h);
  return r;
}

}  // namespace zirp::test
