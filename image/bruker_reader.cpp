// BRUKER reader: a frame of 512-byte blocks, the header first as 80-character
// records "KEY    :value" read five blocks (32 records) at a time, then
// NX*NY pixels of 1 or 2 bytes (unsigned little-endian counts); pixels
// holding the overflow marker (255, 65535) get their value from an overflow
// table behind the image. The frame gives no pixel size.
//
// Format 86: the table is text, 16 characters an entry (value I9, pixel
// address from 0 I7), starting in the block after the last pixel block.
// Format 100 and above: binary tables in 16-byte units after the pixels
// (each table rounded up to whole units): underflows (skipped), then the
// overflow values, 2-byte unsigned for 1-byte pixels and 4-byte signed for
// 2-byte pixels, in the order of the marked pixels.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "image/file_order.hpp"
#include "image/format_readers.hpp"
#include "image/open_image.hpp"
#include "image/read_items.hpp"
#include "lib/edit_format.hpp"
#include "lib/free_read.hpp"
#include "lib/text_file.hpp"

namespace zirp {
namespace {

constexpr int64_t kBrukerBlock = 512;
constexpr int64_t kGroupBlocks = 5;
constexpr size_t kRecordLength = 80;
constexpr size_t kKeyLength = 8;
constexpr int64_t kUnit = 16;

struct BrukerHeader {
  int32_t format = -1;
  int32_t header_blocks = 0;
  std::string npixelb;  // value texts, read once the header is complete
  std::string noverfl;
};

// Walks the 32 records of one group of header blocks.
int32_t bruker_records(std::string_view group, BrukerHeader& hd, ImageHeader& h) {
  for (size_t at = 0; at + kRecordLength <= group.size(); at += kRecordLength) {
    std::string_view key = group.substr(at, kKeyLength);
    std::string_view value = group.substr(at + kKeyLength, kRecordLength - kKeyLength);
    int32_t* number = key == "FORMAT :"   ? &hd.format
                      : key == "HDRBLKS:" ? &hd.header_blocks
                      : key == "NROWS  :" ? &h.ny
                      : key == "NCOLS  :" ? &h.nx
                                          : nullptr;
    if (number != nullptr && read_list(value, *number) != ReadStatus::Ok) return kImageNotFormat;
    if (key == "NPIXELB:") hd.npixelb.assign(value);
    if (key == "NOVERFL:") hd.noverfl.assign(value);
  }
  return kImageOk;
}

// An integer in a fixed field (Iw): blanks are ignored, an all-blank field
// is 0. False when the field holds anything else.
bool fixed_int(std::string_view field, int32_t& v) {
  std::array<char, 16> digits{};
  size_t n = 0;
  for (char ch : field) {
    if (ch == ' ') continue;
    if (n == digits.size()) return false;
    digits[n++] = ch;
  }
  if (n == 0) {
    v = 0;
    return true;
  }
  int64_t x = 0;
  if (!parse_int(std::string_view(digits.data(), n), x) || x < INT32_MIN || x > INT32_MAX)
    return false;
  v = static_cast<int32_t>(x);
  return true;
}

int64_t round_up(int64_t v, int64_t unit) { return (v + unit - 1) / unit * unit; }

void show_counts(int64_t counted, int32_t stated) {
  out_line(fmt::format("(/,' COMPUTED NUMBER OF ITEMS IN OVERFLOW LIST ',I8,/,"
                       "' NUMBER OF OVERFLOWS SPECIFIED IN HEADER   ',I8,/)",
                       counted, stated));
}

void show_overflow(int64_t k, int32_t value, int64_t address) {
  static const fmt::Format layout("(' OVERFLOW #',I6,' CONTENTS=',I9,' ADDRESS=',I7)");
  out_line(layout(k, value, address));
}

// Format 86: text entries (value, address from 0) applied to marked pixels.
int32_t bruker_text_table(int idiag, const BlockFile& file, int64_t offset, int32_t entries,
                          int32_t marker, std::span<int32_t> pixels) {
  static const fmt::Format old_layout("('             OLD  CONTENTS=',I9,' ADDRESS=',I7)");
  int32_t status = kImageOk;
  int64_t done = read_items(file, offset, entries, 16, [&](int64_t k, const std::byte* p) {
    std::string_view entry(reinterpret_cast<const char*>(p), 16);
    int32_t value = 0, address = 0;
    if (!fixed_int(entry.substr(0, 9), value) || !fixed_int(entry.substr(9, 7), address)) {
      status = kImageNotFormat;
      return false;
    }
    int64_t at = static_cast<int64_t>(address) + 1;
    if (idiag != 0) show_overflow(k + 1, value, at);
    if (at < 1 || at > static_cast<int64_t>(pixels.size())) {
      status = kImageNotFormat;
      return false;
    }
    int32_t& pixel = pixels[static_cast<size_t>(at - 1)];
    if (idiag != 0) out_line(old_layout(pixel, at));
    if (pixel != marker) {
      status = kImageNotFormat;
      return false;
    }
    pixel = value;
    return true;
  });
  if (status != kImageOk) return status;
  return done == entries ? kImageOk : kImageReadFailed;
}

// Format 100 and above: binary overflow values taken by the marked pixels
// in order.
int32_t bruker_binary_table(int idiag, const BlockFile& file, int64_t offset, int64_t entries,
                            int32_t marker, size_t width, std::span<int32_t> pixels) {
  size_t next = 0;
  int64_t done = read_items(file, offset, entries, width, [&](int64_t k, const std::byte* p) {
    while (next < pixels.size() && pixels[next] != marker) ++next;
    if (next == pixels.size()) return false;
    int32_t value = width == 2 ? static_cast<int32_t>(load_u16(p, ByteOrder::Little))
                               : load_i32(p, ByteOrder::Little);
    if (idiag != 0) show_overflow(k + 1, value, static_cast<int64_t>(next) + 1);
    pixels[next++] = value;
    return true;
  });
  return done == entries ? kImageOk : kImageReadFailed;
}

}  // namespace

int32_t bruker(int idiag, int ifile, std::string_view name, std::span<int32_t> iframe,
               ImageHeader& header) {
  BlockFile file;
  if (!open_image(file, std::string(name), ifile, header)) return kImageReadFailed;

  // Header: groups of 5 blocks until the stated number of header blocks is
  // covered.
  BrukerHeader hd;
  std::array<char, kGroupBlocks * kBrukerBlock> group;
  std::span<std::byte> group_bytes(reinterpret_cast<std::byte*>(group.data()), group.size());
  for (int64_t blocks = 0;;) {
    if (file.read_at(blocks * kBrukerBlock, group_bytes) != static_cast<int64_t>(group.size()))
      return kImageReadFailed;
    std::string_view text(group.data(), group.size());
    if (idiag > 0) {
      for (size_t at = 0; at < text.size(); at += kRecordLength)
        out_line(text.substr(at, kRecordLength));
    }
    int32_t ier = bruker_records(text, hd, header);
    if (ier != kImageOk) return ier;
    blocks += kGroupBlocks;
    if (hd.format < 86 || hd.header_blocks < 1) return kImageNotFormat;
    if (blocks >= hd.header_blocks) break;
  }
  if (header.nx <= 0 || header.ny <= 0) return kImageNotFormat;

  int32_t bytes_per_pixel = 0, bytes_per_underflow = 0;
  int32_t overflows = 0, underflows = 0, overflows2 = 0, overflows4 = 0;
  if (hd.format == 86) {
    if (read_list(hd.npixelb, bytes_per_pixel) != ReadStatus::Ok ||
        read_list(hd.noverfl, overflows) != ReadStatus::Ok)
      return kImageNotFormat;
  } else if (hd.format >= 100) {
    if (read_list(hd.npixelb, bytes_per_pixel, bytes_per_underflow) != ReadStatus::Ok ||
        read_list(hd.noverfl, underflows, overflows2, overflows4) != ReadStatus::Ok)
      return kImageNotFormat;
  } else {
    return kImageNotFormat;
  }
  if (bytes_per_pixel != 1 && bytes_per_pixel != 2) return kImageNotFormat;
  const int64_t n = static_cast<int64_t>(header.nx) * header.ny;
  if (static_cast<int64_t>(iframe.size()) < n) return kImageOk;

  // Pixels: exactly the image's NX*NY values behind the header blocks.
  std::span<int32_t> pixels = iframe.first(static_cast<size_t>(n));
  const int32_t marker = bytes_per_pixel == 1 ? 255 : 65535;
  const int64_t pixel_start = static_cast<int64_t>(hd.header_blocks) * kBrukerBlock;
  int64_t marked = 0;
  int64_t got = read_items(file, pixel_start, n, static_cast<size_t>(bytes_per_pixel),
                           [&](int64_t k, const std::byte* p) {
                             int32_t v = bytes_per_pixel == 1 ? static_cast<int32_t>(p[0])
                                                              : load_u16(p, ByteOrder::Little);
                             marked += v == marker;
                             pixels[static_cast<size_t>(k)] = v;
                             return true;
                           });
  if (got < n) {
    std::fill(pixels.begin() + got, pixels.end(), kNoPixel);
    return kImageReadFailed;
  }
  if (marked == 0) return kImageOk;

  const int64_t pixel_bytes = bytes_per_pixel * n;
  if (hd.format == 86) {
    if (idiag != 0) show_counts(marked, overflows);
    if (marked != overflows) return kImageReadFailed;
    int64_t table = pixel_start + round_up(pixel_bytes, kBrukerBlock);
    return bruker_text_table(idiag, file, table, overflows, marker, pixels);
  }
  const int32_t stated = bytes_per_pixel == 1 ? overflows2 : overflows4;
  if (idiag != 0) show_counts(marked, stated);
  if (marked != stated) return kImageReadFailed;
  int64_t table = round_up(pixel_start + pixel_bytes, kUnit);
  const int64_t underflow_bytes = static_cast<int64_t>(bytes_per_underflow) * underflows;
  if (underflow_bytes > 0) table += round_up(underflow_bytes, kUnit);
  return bruker_binary_table(idiag, file, table, marked, marker,
                             static_cast<size_t>(2 * bytes_per_pixel), pixels);
}

}  // namespace zirp
