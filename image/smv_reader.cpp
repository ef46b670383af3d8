// SMV reader: a text header of "KEY=value;" lines between braces, then, at
// the offset HEADER_BYTES, NX*NY pixels of 16 bits (unsigned, or stored
// divided by RAXIS_COMPRESSION_RATIO when that is above 1.1) or 32 bits
// (signed) in the byte order that BYTE_ORDER names. Pixel size in mm from
// PIXEL_SIZE (or the last two values of PILT_SPATIAL_DISTORTION_INFO).
//
// The header is scanned byte by byte through 512-byte blocks; each header
// line is kept to 79 characters and only its part before the first ";" is
// searched for keys.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <tuple>

#include "image/block_stream.hpp"
#include "image/file_order.hpp"
#include "image/format_readers.hpp"
#include "image/open_image.hpp"
#include "image/read_items.hpp"
#include "image/widen_by_ratio.hpp"
#include "lib/edit_format.hpp"
#include "lib/free_read.hpp"
#include "lib/text_file.hpp"

namespace zirp {
namespace {

constexpr size_t kLineLength = 80;  // the header line buffer, blank-padded
constexpr int64_t kSmvBlock = 512;

struct SmvHeader {
  int32_t header_bytes = 0;
  int32_t byte_order = 0;  // 1 little-endian, 2 big-endian, 0 not given
  int32_t bytes_per_pixel = 0;
  float ratio = 1.0f;
};

// A number that cannot be read from its value text leaves the item as it
// was.
template <class... Ts>
void read_values(std::string_view text, Ts&... items) {
  std::tuple<Ts...> got{items...};
  if (std::apply([&](auto&... v) { return read_list(text, v...); }, got) == ReadStatus::Ok)
    std::tie(items...) = got;
}

// One header line (without its line feed, at most 79 characters).
void smv_line(std::string_view line, SmvHeader& hd, ImageHeader& h) {
  const size_t semi = line.find(';');
  const size_t end = semi == std::string_view::npos ? kLineLength : semi;
  // The value text of `key` when the key starts before the first ";".
  auto value = [&](std::string_view key, std::string_view& text) {
    size_t i = line.find(key);
    if (i == std::string_view::npos || i + key.size() >= end) return false;
    size_t start = i + key.size();
    text = start < line.size() ? line.substr(start, std::min(end, line.size()) - start)
                               : std::string_view();
    return true;
  };
  auto has = [](std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
  };
  std::string_view v;
  if (value("HEADER_BYTES=", v)) read_values(v, hd.header_bytes);
  if (value("BYTE_ORDER=", v)) {
    if (has(v, "big_endian")) hd.byte_order = 2;
    if (has(v, "little_endian")) hd.byte_order = 1;
  }
  if (value("TYPE=", v) && has(v, "unsigned_short")) hd.bytes_per_pixel = 2;
  if (value("Data_type=", v)) {
    if (has(v, "unsigned short")) hd.bytes_per_pixel = 2;
    if (has(v, "long int")) hd.bytes_per_pixel = 4;
  }
  if (value("SIZE1=", v)) read_values(v, h.nx);
  if (value("SIZE2=", v)) read_values(v, h.ny);
  if (value("PIXEL_SIZE=", v)) read_values(v, h.qx);
  if (value("RAXIS_COMPRESSION_RATIO=", v)) read_values(v, hd.ratio);
  if (value("PILT_SPATIAL_DISTORTION_INFO=", v)) {
    float skip1 = 0.0f, skip2 = 0.0f;
    read_values(v, skip1, skip2, h.qx, h.qy);
  }
}

// Scans the header from byte 0 to the closing "}".
int32_t smv_header(int idiag, const BlockFile& file, SmvHeader& hd, ImageHeader& h) {
  std::array<std::byte, kSmvBlock> block;
  BlockStream stream(file, block, BlockStream::LastBlock::Partial);
  uint8_t b = 0;
  if (!stream.next(b)) return kImageReadFailed;
  if (static_cast<char>(b) != '{') return kImageNotFormat;
  std::array<char, kLineLength> line;
  size_t len = 0;
  for (;;) {
    if (!stream.next(b)) return kImageReadFailed;
    auto ch = static_cast<char>(b);
    if (ch == '}') return kImageOk;
    if (ch == '\n') {
      std::string_view text(line.data(), len);
      if (idiag > 0) {
        std::string shown(text);
        shown.resize(kLineLength, ' ');
        out_line(shown);
      }
      smv_line(text, hd, h);
      len = 0;
    } else if (len < kLineLength - 1) {
      line[len++] = ch;
    }
  }
}

}  // namespace

int32_t smv(int idiag, int ifile, std::string_view name, std::span<int32_t> iframe,
            ImageHeader& header) {
  BlockFile file;
  if (!open_image(file, std::string(name), ifile, header)) return kImageReadFailed;

  SmvHeader hd;
  int32_t ier = smv_header(idiag, file, hd, header);
  if (ier != kImageOk) return ier;
  if (header.qx > 0.0f) header.qy = header.qx;
  if (idiag > 0) {
    out_line(fmt::format(
        "(' HEADER_BYTES=',I6,/,' BYTE_ORDER_CODE=',I3,/,' BYTES/PIXEL=',I3,/,"
        "' RAXIS_COMPRESSION_RATIO=',F6.1,/,' NX0=',I6,' NY0=',I6,' QX0=',F10.6,' QY0=',F10.6)",
        hd.header_bytes, hd.byte_order, hd.bytes_per_pixel, hd.ratio, header.nx, header.ny,
        header.qx, header.qy));
  }

  if (hd.header_bytes < 0 || hd.header_bytes % kSmvBlock != 0 || header.nx <= 0 ||
      header.ny <= 0 || hd.byte_order == 0)
    return kImageNotFormat;
  if (hd.bytes_per_pixel != 2 && hd.bytes_per_pixel != 4) return kImageUnsupported;
  if (hd.ratio < 0.99f) return kImageNotFormat;
  const int64_t n = static_cast<int64_t>(header.nx) * header.ny;
  if (static_cast<int64_t>(iframe.size()) < n) return kImageOk;

  // The image's NX*NY pixels from HEADER_BYTES on, as far as the file holds
  // them; pixels the file lacks have no value.
  const ByteOrder order = hd.byte_order == 2 ? ByteOrder::Big : ByteOrder::Little;
  int64_t got = 0;
  if (hd.bytes_per_pixel == 2) {
    const int32_t base = hd.ratio > 1.1f ? 32768 : 65536;
    const float ratio = hd.ratio;
    if (ratio == 1.0f) {
      // (v + 65536) * 1.0 for negative v: the unsigned reading of the bits.
      got = read_items(file, hd.header_bytes, n, 2, [&](int64_t k, const std::byte* p) {
        iframe[static_cast<size_t>(k)] = load_u16(p, order);
        return true;
      });
    } else {
      got = read_items(file, hd.header_bytes, n, 2, [&](int64_t k, const std::byte* p) {
        int32_t v = load_i16(p, order);
        iframe[static_cast<size_t>(k)] = v >= 0 ? v : widen_by_ratio(v + base, ratio);
        return true;
      });
    }
  } else {
    got = read_items(file, hd.header_bytes, n, 4, [&](int64_t k, const std::byte* p) {
      iframe[static_cast<size_t>(k)] = load_i32(p, order);
      return true;
    });
  }
  for (int64_t k = got; k < n; ++k) iframe[static_cast<size_t>(k)] = kNoPixel;
  if (hd.bytes_per_pixel == 2 && idiag > 0)
    out_line(fmt::list(" LAST ", static_cast<int32_t>(n - got), " IMAGE PIXELS SET TO -3"));
  return got == n ? kImageOk : kImageReadFailed;
}

}  // namespace zirp
