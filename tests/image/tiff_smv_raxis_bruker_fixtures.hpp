// Test fixtures for the TIFF, SMV, RAXIS and BRUKER readers: small image
// files built byte by byte from the formats' layouts (no reader code is
// used), temporary files that remove themselves, and calls of the readers
// that return the status, header and pixels together.
#pragma once

#include <unistd.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/block_file.hpp"
#include "image/format_readers.hpp"
#include "lib/file_units.hpp"
#include "support/file_bytes.hpp"

namespace zirp::test {

// What a reader returned.
struct ReadResult {
  int32_t ier = 99;
  ImageHeader header;
  std::vector<int32_t> frame;
};

inline constexpr int32_t kUntouched = 777;

inline int free_unit() {
  std::array<int32_t, 1> u{};
  freelun(u);
  return u[0];
}

// Calls a reader of the common form with an array of `npix` elements that
// all hold kUntouched.
inline ReadResult read_with(FormatReader reader, const std::string& path, size_t npix,
                            int idiag = 0) {
  ReadResult r;
  r.frame.assign(npix, kUntouched);
  r.ier = reader(idiag, free_unit(), path, r.frame, r.header);
  return r;
}

// The same with the file cut to its first `length` bytes.
inline ReadResult read_cut(FormatReader reader, Bytes file, size_t length, size_t npix) {
  file.v.resize(length);
  ScratchFile f("cut", file);
  return read_with(reader, f.path(), npix);
}

// The TIFF reader as the front end calls it: the file opened as 2048-byte
// blocks, one block of buffer.
inline ReadResult read_tiff(const std::string& path, size_t npix, int idiag = 0) {
  ReadResult r;
  r.frame.assign(npix, kUntouched);
  BlockFile file;
  if (!file.open(path)) return r;
  std::array<std::byte, 2048> block{};
  r.ier = tiff_rf(idiag, file, block, r.frame, r.header);
  return r;
}

// ---- TIFF ----------------------------------------------------------------

// A TIFF file: header, one directory and its data, one strip of samples.
struct TiffLayout {
  std::string magic = "II";
  bool big = false;         // byte order of 42 and every value
  bool ifd_at_end = false;  // strip and data first, directory last
  bool strip_entry = true;  // StripOffsets (LONG, count 1) as the first entry
  int bits = 16;
  std::vector<uint32_t> samples;
  struct Entry {
    uint16_t tag, type;
    uint32_t count;
    std::array<uint8_t, 4> field;  // the value field as stored
    bool rational = false;         // the field is the offset of `num`/`den`
    uint32_t num = 0, den = 0;
  };
  std::vector<Entry> entries;

  std::array<uint8_t, 4> field_short(uint32_t v) const {
    Bytes b;
    b.u16(v, order_of(big)).u16(0, order_of(big));
    return {b.v[0], b.v[1], b.v[2], b.v[3]};
  }
  std::array<uint8_t, 4> field_long(uint32_t v) const {
    Bytes b;
    b.u32(v, order_of(big));
    return {b.v[0], b.v[1], b.v[2], b.v[3]};
  }
  TiffLayout& shrt(uint16_t tag, uint32_t v) {
    entries.push_back({tag, 3, 1, field_short(v)});
    return *this;
  }
  TiffLayout& lng(uint16_t tag, uint32_t v) {
    entries.push_back({tag, 4, 1, field_long(v)});
    return *this;
  }
  TiffLayout& raw(uint16_t tag, uint16_t type, uint32_t count, std::array<uint8_t, 4> field) {
    entries.push_back({tag, type, count, field});
    return *this;
  }
  TiffLayout& rational(uint16_t tag, uint32_t num, uint32_t den) {
    entries.push_back({tag, 5, 1, {}, true, num, den});
    return *this;
  }
  // ImageWidth, ImageLength, BitsPerSample, Compression 1, RowsPerStrip.
  TiffLayout& image(uint32_t nx, uint32_t ny) {
    return shrt(256, nx).shrt(257, ny).shrt(258, static_cast<uint32_t>(bits)).shrt(259, 1).shrt(278, ny);
  }

  Bytes build() const {
    const size_t n_entries = entries.size() + (strip_entry ? 1 : 0);
    const size_t ifd_size = 2 + 12 * n_entries + 4;
    size_t rationals = 0;
    for (const Entry& e : entries) rationals += e.rational ? 8 : 0;
    const size_t strip_size = samples.size() * static_cast<size_t>(bits / 8);
    size_t ifd_at, data_at, strip_at;
    if (ifd_at_end) {
      strip_at = 8;
      data_at = strip_at + strip_size;
      ifd_at = (data_at + rationals + 1) / 2 * 2;
    } else {
      ifd_at = 8;
      data_at = ifd_at + ifd_size;
      strip_at = data_at + rationals;
    }
    Bytes b;
    b.text(magic).u16(42, order_of(big)).u32(static_cast<uint32_t>(ifd_at), order_of(big));
    Bytes ifd, data;
    ifd.u16(static_cast<uint32_t>(n_entries), order_of(big));
    if (strip_entry) ifd.u16(273, order_of(big)).u16(4, order_of(big)).u32(1, order_of(big)).u32(static_cast<uint32_t>(strip_at), order_of(big));
    for (const Entry& e : entries) {
      ifd.u16(e.tag, order_of(big)).u16(e.type, order_of(big)).u32(e.count, order_of(big));
      if (e.rational) {
        ifd.u32(static_cast<uint32_t>(data_at + data.size()), order_of(big));
        data.u32(e.num, order_of(big)).u32(e.den, order_of(big));
      } else {
        for (uint8_t c : e.field) ifd.u8(c);
      }
    }
    ifd.u32(0, order_of(big));
    Bytes strip;
    for (uint32_t s : samples) {
      if (bits == 16) strip.u16(s, order_of(big));
      else strip.u32(s, order_of(big));
    }
    auto append = [&](const Bytes& part, size_t at) {
      b.pad_to(at);
      b.v.insert(b.v.end(), part.v.begin(), part.v.end());
    };
    if (ifd_at_end) {
      append(strip, strip_at);
      append(data, data_at);
      append(ifd, ifd_at);
    } else {
      append(ifd, ifd_at);
      append(data, data_at);
      append(strip, strip_at);
    }
    return b;
  }
};

// ---- SMV -----------------------------------------------------------------

// "{", the header lines, "}", blank-padded to header_bytes, then the pixels.
inline Bytes smv_file(const std::string& lines, size_t header_bytes, const Bytes& pixels) {
  Bytes b;
  b.text("{\n" + lines + "}\n").pad_to(header_bytes, ' ');
  b.v.insert(b.v.end(), pixels.v.begin(), pixels.v.end());
  return b;
}

inline std::string smv_lines(int nx, int ny, const std::string& order, const std::string& type,
                             int header_bytes = 512) {
  return "HEADER_BYTES=" + std::to_string(header_bytes) + ";\nDIM=2;\nBYTE_ORDER=" + order +
         ";\nTYPE=" + type + ";\nSIZE1=" + std::to_string(nx) + ";\nSIZE2=" + std::to_string(ny) +
         ";\nPIXEL_SIZE=0.1;\n";
}

// ---- RAXIS ---------------------------------------------------------------

struct RaxisLayout {
  bool big = true;
  int32_t nx = 4, ny = 3;
  float qx = 0.1f, qy = 0.1f;
  int32_t record_length = 1024;
  int32_t records = -1;  // -1: ny + 1
  int32_t start_line = 0;
  int32_t ip_number = 1;
  float ratio = 8.0f;
  std::string id = "R-AXIS4   ";
  std::vector<uint16_t> values;  // nx * ny stored 16-bit values, row by row

  Bytes build() const {
    Bytes b;
    b.text(id).pad_to(768);
    b.u32(static_cast<uint32_t>(nx), order_of(big)).u32(static_cast<uint32_t>(ny), order_of(big));
    b.f32(qx, order_of(big)).f32(qy, order_of(big));
    b.u32(static_cast<uint32_t>(record_length), order_of(big));
    b.u32(static_cast<uint32_t>(records < 0 ? ny + 1 : records), order_of(big));
    b.u32(static_cast<uint32_t>(start_line), order_of(big)).u32(static_cast<uint32_t>(ip_number), order_of(big));
    b.f32(ratio, order_of(big));
    size_t rec = static_cast<size_t>(record_length);
    b.pad_to(rec);
    for (size_t k = 0; k < values.size(); ++k) {
      b.u16(values[k], order_of(big));
      if ((k + 1) % static_cast<size_t>(nx) == 0) b.pad_to((k + 1) / static_cast<size_t>(nx) * rec + rec);
    }
    return b;
  }
};

// ---- BRUKER --------------------------------------------------------------

// One 80-character header record.
inline std::string bruker_record(const std::string& key, const std::string& value) {
  std::string r = key + value;
  r.resize(80, ' ');
  return r;
}

struct BrukerLayout {
  int format = 100;
  int header_blocks = 5;
  int nx = 8, ny = 4;
  int bytes_per_pixel = 1;
  int bytes_per_underflow = 1;
  std::vector<uint32_t> pixels;      // stored values (markers included)
  std::vector<int32_t> underflows;   // format 100: underflow table entries
  std::vector<uint32_t> overflows2;  // format 100: 2-byte overflow table
  std::vector<int32_t> overflows4;   // format 100: 4-byte overflow table
  std::vector<std::pair<int, int>> text_table;  // format 86: value, address from 0
  int stated_overflows = -1;         // format 86 NOVERFL: -1 = table size
  std::vector<std::string> extra_records;

  Bytes build() const {
    Bytes b;
    std::string npixelb = format == 86 ? std::to_string(bytes_per_pixel)
                                       : std::to_string(bytes_per_pixel) + " " +
                                             std::to_string(bytes_per_underflow);
    int stated = stated_overflows >= 0 ? stated_overflows : static_cast<int>(text_table.size());
    std::string noverfl = format == 86 ? std::to_string(stated)
                                       : std::to_string(underflows.size()) + " " +
                                             std::to_string(overflows2.size()) + " " +
                                             std::to_string(overflows4.size());
    b.text(bruker_record("FORMAT :", std::to_string(format)));
    b.text(bruker_record("VERSION:", "1"));
    b.text(bruker_record("HDRBLKS:", std::to_string(header_blocks)));
    b.text(bruker_record("NPIXELB:", npixelb));
    b.text(bruker_record("NROWS  :", std::to_string(ny)));
    b.text(bruker_record("NCOLS  :", std::to_string(nx)));
    b.text(bruker_record("NOVERFL:", noverfl));
    for (const std::string& r : extra_records) b.text(r);
    b.pad_to(static_cast<size_t>(header_blocks) * 512, ' ');
    for (uint32_t p : pixels) {
      if (bytes_per_pixel == 1) b.u8(p);
      else b.u16(p, Order::Little);
    }
    auto pad16 = [&] { b.pad_to((b.size() + 15) / 16 * 16); };
    if (format == 86) {
      b.pad_to((b.size() + 511) / 512 * 512);
      for (auto [value, address] : text_table) {
        std::string v = std::to_string(value), a = std::to_string(address);
        b.text(std::string(9 - v.size(), ' ') + v + std::string(7 - a.size(), ' ') + a);
      }
      b.pad_to((b.size() + 511) / 512 * 512);
      return b;
    }
    pad16();
    for (int32_t u : underflows) {
      if (bytes_per_underflow == 1) b.u8(static_cast<uint32_t>(u) & 0xFF);
      else if (bytes_per_underflow == 2) b.u16(static_cast<uint32_t>(u) & 0xFFFF, Order::Little);
      else b.u32(static_cast<uint32_t>(u), Order::Little);
    }
    pad16();
    for (uint32_t o : overflows2) b.u16(o, Order::Little);
    pad16();
    for (int32_t o : overflows4) b.u32(static_cast<uint32_t>(o), Order::Little);
    pad16();
    return b;
  }
};

}  // namespace zirp::test
