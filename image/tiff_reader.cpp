// TIFF reader: the first image file directory of a TIFF file holding one
// uncompressed strip of 16-bit (unsigned) or 32-bit (signed) integer grey
// samples. Pixel sizes come from XResolution/YResolution and
// ResolutionUnit, in mm (1 / resolution when no unit is given).
//
// The file is opened by the front end as blocks of block.size() bytes (2048);
// the header, directory and resolution values are fetched through one block
// stream over the caller's block buffer, the strip in large chunks. Layout:
// classic TIFF (byte order "II" or "MM", 42, directory offset; 12-byte
// entries of tag, field type, count and value or offset).
#include <algorithm>
#include <array>
#include <string>

#include "image/block_stream.hpp"
#include "image/file_order.hpp"
#include "image/format_readers.hpp"
#include "image/read_items.hpp"
#include "lib/edit_format.hpp"
#include "lib/text_file.hpp"

namespace zirp {
namespace {

constexpr int kMaxEntries = 64;

struct TiffEntry {
  int32_t tag = 0;
  int32_t type = 0;
  int32_t count = 0;
  int32_t value = 0;
};

using TiffDirectory = std::array<TiffEntry, kMaxEntries>;

// The block stream with the reader's position and the file's byte order
// (-1 unknown, 0 little-endian, 1 big-endian; values are taken
// little-endian while it is unknown).
struct TiffCursor {
  BlockStream blocks;
  int64_t pos = 0;
  int order = -1;

  ByteOrder byte_order() const { return order == 1 ? ByteOrder::Big : ByteOrder::Little; }

  // Fetches n (1..4) bytes in file order at the position and moves past them.
  bool get(int n, std::byte* out) {
    bool ok = blocks.fetch(pos, std::span<std::byte>(out, static_cast<size_t>(n)));
    pos += n;
    return ok;
  }
  bool u16(uint16_t& v) {
    std::byte b[2];
    if (!get(2, b)) return false;
    v = load_u16(b, byte_order());
    return true;
  }
  bool i32(int32_t& v) {
    std::byte b[4];
    if (!get(4, b)) return false;
    v = load_i32(b, byte_order());
    return true;
  }
};

// File header: byte order, 42, and the offset of the first directory, at
// which the position is left.
int32_t tiff_rh(TiffCursor& c) {
  c.order = -1;
  c.pos = 0;
  std::byte b[4];
  if (!c.get(2, b)) return kImageReadFailed;
  auto b0 = static_cast<char>(b[0]);
  if ((b0 != 'I' && b0 != 'M') || b[1] != b[0]) return kImageNotFormat;
  if (!c.get(2, b)) return kImageReadFailed;
  if (load_i16(b, ByteOrder::Little) == 42) {
    c.order = 0;
  } else if (load_i16(b, ByteOrder::Big) == 42) {
    c.order = 1;
  } else {
    return kImageNotFormat;
  }
  int32_t offset = 0;
  if (!c.i32(offset)) return kImageReadFailed;
  c.pos = offset - offset % 2;
  if (c.pos != offset || offset <= 0) return kImageNotFormat;
  return kImageOk;
}

// One 12-byte directory entry at the position.
int32_t tiff_re(TiffCursor& c, TiffEntry& e) {
  uint16_t tag = 0, type = 0;
  if (!c.u16(tag) || !c.u16(type)) return kImageReadFailed;
  e.tag = tag;
  e.type = type;
  int64_t size = type <= 2 ? 1 : type == 3 ? 2 : type == 4 ? 4 : 8;
  if (!c.i32(e.count)) return kImageReadFailed;
  std::byte v[4];
  if (!c.get(4, v)) return kImageReadFailed;
  const ByteOrder o = c.byte_order();
  if (size * e.count > 4 || size >= 4) {
    e.value = load_i32(v, o);
  } else if (size == 1 && e.count >= 1) {
    e.value = load_i32(v, ByteOrder::Little);  // bytes as stored, whatever the byte order
  } else if (size == 2 && e.count == 1) {
    e.value = load_u16(v, o);
  } else if (size == 2 && e.count == 2) {
    e.value = static_cast<int32_t>(load_u16(v, o) + 65536u * load_u16(v + 2, o));
  } else {
    e.value = 0;  // a count below 1: the directory refuses the entry
  }
  return kImageOk;
}

// The image file directory at the position: its first 64 entries kept in
// `dir`, their number in n.
int32_t tiff_rd(int idiag, TiffCursor& c, int& n, TiffDirectory& dir) {
  n = 0;
  uint16_t raw = 0;
  if (!c.u16(raw)) return kImageReadFailed;
  int32_t entries = static_cast<int16_t>(raw);
  if (idiag != 0) out_line(fmt::list(" NUMBER OF ENTRIES IN IFD ", entries));
  if (entries < 1) return kImageNotFormat;
  for (int32_t i = 1; i <= entries; ++i) {
    TiffEntry e;
    int32_t ier = tiff_re(c, e);
    if (ier != kImageOk) return ier;
    if (idiag != 0) out_line(fmt::list(e.tag, e.type, e.count, e.value));
    if (e.count < 1) return kImageNotFormat;
    if (i <= kMaxEntries) dir[static_cast<size_t>(i - 1)] = e;
  }
  n = entries < kMaxEntries ? entries : kMaxEntries;
  int32_t next = 0;
  if (!c.i32(next)) return kImageReadFailed;
  c.pos = next - next % 2;
  if (c.pos != next) return kImageNotFormat;
  return kImageOk;
}

// What the directory says about the image (values when a tag is absent).
struct TiffImage {
  int32_t bits = -1;
  int32_t compression = 1;
  int32_t strip_offset = -1;
  int32_t strips = 0;
  int32_t rows_per_strip = -1;
  int32_t sample_format = 1;
  float unit = 1.0f;
  int32_t header_pointer = -1;
};

// Pixel size in mm from the RATIONAL at `offset`: denominator / numerator
// when both are positive; q is left alone otherwise.
bool resolution(TiffCursor& c, int32_t offset, float& q) {
  c.pos = offset;
  int32_t num = 0, den = 0;
  if (!c.i32(num) || !c.i32(den)) return false;
  if (num > 0 && den > 0) q = static_cast<float>(den) / static_cast<float>(num);
  return true;
}

}  // namespace

int32_t tiff_rf(int idiag, const BlockFile& file, std::span<std::byte> block,
                std::span<int32_t> iframe, ImageHeader& header) {
  header.reset();
  if (block.empty()) return kImageReadFailed;
  TiffCursor c{BlockStream(file, block, BlockStream::LastBlock::Partial)};

  int32_t ier = tiff_rh(c);
  if (idiag != 0) {
    if (c.order == 0) out_line(fmt::list(" NO BYTE SWAPPING REQUIRED"));
    if (c.order == 1) out_line(fmt::list("    BYTE SWAPPING REQUIRED"));
    out_line(fmt::list(" OFFSET OF FIRST IMAGE FILE DIRECTORY", static_cast<int32_t>(c.pos)));
    out_line(fmt::list(" Returning from TIFF_RH ::  IER=", ier));
  }
  if (ier != kImageOk) return ier;

  int n = 0;
  TiffDirectory dir;
  ier = tiff_rd(idiag, c, n, dir);
  if (idiag > 0) out_line(fmt::list(" Returning from TIFF_RD ::  N=", n, " IER=", ier));
  if (ier != kImageOk) return ier;

  TiffImage im;
  for (int i = 0; i < n; ++i) {
    const TiffEntry& e = dir[static_cast<size_t>(i)];
    switch (e.tag) {
      case 256: header.nx = e.value; break;
      case 257: header.ny = e.value; break;
      case 258: im.bits = e.value; break;
      case 259: im.compression = e.value; break;
      case 273:
        im.strip_offset = e.value;
        im.strips = e.count;
        break;
      case 278: im.rows_per_strip = e.value; break;
      case 282:
        if (!resolution(c, e.value, header.qx)) return kImageReadFailed;
        break;
      case 283:
        if (!resolution(c, e.value, header.qy)) return kImageReadFailed;
        break;
      case 296:
        if (e.value == 2) im.unit = 25.4f;
        if (e.value == 3) im.unit = 10.0f;
        break;
      case 339: im.sample_format = e.value; break;
      case 34710: im.header_pointer = e.value; break;
      default: break;
    }
  }
  if (header.qx > 0.0f) header.qx *= im.unit;
  if (header.qy > 0.0f) header.qy *= im.unit;

  if (idiag > 0) {
    static const fmt::Format layout(
        "(' NX=',I6,' NY=',I6,' QX=',F10.6,' QY=',F10.6,' Bits/Sample=',I6,"
        "' Compression=',I6,' (1 = none)',/,' Rows/Strip=',I6,' NumberOfStrips=',I6,"
        "' FirstStripOffset=',I8,/,' BytePointerToMarCCD_Header=',I8)");
    out_line(layout(header.nx, header.ny, header.qx, header.qy, im.bits, im.compression,
                    im.rows_per_strip, im.strips, im.strip_offset, im.header_pointer));
  }

  // An image without a positive width or length has no pixels to give.
  if (im.strip_offset < 0 || im.rows_per_strip < 1 || header.nx < 1 || header.ny < 1)
    return kImageNotFormat;
  // Integer samples only: 16-bit unsigned, 32-bit unsigned or signed.
  const bool integer = im.sample_format == 1 || (im.bits == 32 && im.sample_format == 2);
  if (im.strips != 1 || im.compression > 1 || (im.bits != 16 && im.bits != 32) || !integer)
    return kImageUnsupported;
  if (iframe.empty()) return kImageOk;

  // Pixels: the strip's rows of NX samples from the strip offset on (a
  // strip never holds more rows than the image), as many as the caller's
  // array holds.
  const int32_t rows = im.rows_per_strip < header.ny ? im.rows_per_strip : header.ny;
  const int64_t total = static_cast<int64_t>(header.nx) * rows;
  const auto npix = static_cast<int64_t>(iframe.size());
  const int64_t wanted = total < npix ? total : npix;
  const int bytes = im.bits / 8;
  const ByteOrder o = c.byte_order();
  static const fmt::Format overflow_layout("(/,' Overflow-Pixel at Address',I8,' Pixel Value',I8)");
  // The strip is read in large chunks rather than through the block buffer.
  auto put = [&](int64_t k, const std::byte* p) {
    int32_t v = 0;
    if (bytes == 2) {
      v = load_u16(p, o);
      if (v == 65535 && idiag != 0) out_line(overflow_layout(k + 1, v));
    } else {
      v = load_i32(p, o);
    }
    iframe[static_cast<size_t>(k)] = v;
    return true;
  };
  const int64_t stored = read_items(file, im.strip_offset, wanted, static_cast<size_t>(bytes), put);
  if (stored < wanted && idiag > 0)
    out_line(fmt::list(" NUMBER OF PIXELS SET INVALID ", npix - stored));
  std::fill(iframe.begin() + stored, iframe.end(), kNoPixel);  // never stale values
  // A strip that runs past the end of the file by at most one block's worth
  // of samples is accepted; the missing samples have no value.
  if (im.bits * (wanted - stored) > 8 * static_cast<int64_t>(block.size())) return kImageReadFailed;
  return kImageOk;
}

}  // namespace zirp
