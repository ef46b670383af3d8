// HARVARD frame reader ("HARVARD"): 512 x 512 pixels of 0.19 mm, in blocks
// of 2048 bytes; all values in the byte order that makes DATFRM read as 8,
// 10 or 16.
//
// Bytes 0-3: DATFRM, 32-bit: 8 or 10 (8-bit pixels with an overflow table)
// or 16 (signed 16-bit pixels). Bytes 36-39 (DATFRM 10) or 48-51 (DATFRM 8):
// OVFL, the number of overflow entries. From byte 1024: the overflow table,
// OVFL entries of a 16-bit value and a 32-bit pixel address from 0, taking
// 24*((OVFL+3)/4) bytes; then the pixels, x fastest, row 1 first. An 8-bit
// value 255 marks a pixel whose value stands in the table. The last block
// supplies the bytes the file holds: pixels in it are read when present.
#include <algorithm>
#include <array>
#include <vector>

#include "image/block_stream.hpp"
#include "image/file_order.hpp"
#include "image/format_readers.hpp"
#include "image/image_name.hpp"
#include "image/open_image.hpp"
#include "image/read_items.hpp"
#include "lib/edit_format.hpp"
#include "lib/text_file.hpp"

namespace zirp {

namespace {

constexpr int64_t kBlock = 2048;
constexpr int32_t kSide = 512;
constexpr int64_t kPixels = int64_t{kSide} * kSide;
constexpr int64_t kTableStart = 1024;
constexpr int64_t kEntry = 6;

bool known_datfrm(int32_t d) { return d == 8 || d == 10 || d == 16; }

// Reads the 8-bit pixels; returns how many were read.
size_t read_8bit(BlockStream& s, std::span<int32_t> out) {
  auto put = [&](int64_t k, const std::byte* p) {
    out[static_cast<size_t>(k)] = static_cast<int32_t>(*p);
    return true;
  };
  return static_cast<size_t>(read_items(s, static_cast<int64_t>(out.size()), 1, put));
}

// The lines that show each saturated pixel with its neighbours (those of
// the three before and after it that lie in the image).
void show_saturated(std::span<const int32_t> px) {
  static const fmt::Format line("(' OVERFLOW EXPECTED AT ADDRESS=',I8,' FRAME-VALUES ',7I5)");
  const auto n = static_cast<int64_t>(px.size());
  for (int64_t k = 0; k < n; ++k) {
    if (px[k] < 255) continue;
    const int64_t lo = std::max<int64_t>(0, k - 3);
    const int64_t hi = std::min<int64_t>(n - 1, k + 3);
    out_line(line(k + 1, px.subspan(static_cast<size_t>(lo), static_cast<size_t>(hi - lo + 1))));
  }
}

}  // namespace

int32_t xengen(int idiag, int ifile, std::string_view name, std::span<int32_t> iframe,
               ImageHeader& header) {
  BlockFile file;
  if (!open_image(file, image_path(name), ifile, header)) return kImageReadFailed;
  BlockStream blocks(file, kBlock, BlockStream::LastBlock::Partial);
  std::array<std::byte, kBlock> first{};
  if (!blocks.fetch(0, first)) return kImageReadFailed;

  const ByteOrder order = order_where_fits(first.data(), known_datfrm);
  const int32_t datfrm = load_i32(first.data(), order);
  if (!known_datfrm(datfrm)) return kImageNotFormat;
  int32_t ovfl = load_i32(first.data() + (datfrm == 10 ? 36 : 48), order);
  if (ovfl < 0) return kImageNotFormat;
  if (datfrm == 16) ovfl = 0;
  const int64_t table_bytes = 24 * ((int64_t{ovfl} + 3) / 4);
  if (idiag != 0) {
    out_line(fmt::list(" DATFRM=", datfrm, " (should be 8, 10, or 16)"));
    out_line(fmt::list(" OVFL  =", ovfl));
    if (order == ByteOrder::Big) out_line(fmt::list(" BYTE SWAPPING REQUIRED"));
  }

  header.nx = kSide;
  header.ny = kSide;
  header.qx = 0.19f;
  header.qy = 0.19f;
  if (static_cast<int64_t>(iframe.size()) < kPixels) return kImageOk;  // header only

  // The table lies before the pixels: it is taken first, in one pass.
  std::vector<std::byte> table;
  if (ovfl > 0) {
    const int64_t used = kEntry * ovfl;
    if (kTableStart + used > file.size()) return kImageReadFailed;
    table.resize(static_cast<size_t>(used));
    blocks.seek(kTableStart);
    if (blocks.read(table) != table.size()) return kImageReadFailed;
  }

  const std::span<int32_t> px = iframe.first(static_cast<size_t>(kPixels));
  blocks.seek(kTableStart + table_bytes);
  const size_t got =
      datfrm == 16 ? read_16bit(blocks, order, true, px) : read_8bit(blocks, px);
  if (got != px.size()) return kImageReadFailed;
  if (ovfl == 0) return kImageOk;

  if (idiag != 0) show_saturated(px);
  static const fmt::Format illegal(
      "(' ILLEGAL OVERFLOW AT  IX,IY=',2I5,' IFRAME(',I8,')=',I6,' OV-VALUE=',I6)");
  for (int64_t j = 0; j < ovfl; ++j) {
    const std::byte* e = table.data() + kEntry * j;
    const int16_t v = load_i16(e, order);
    const int64_t index = int64_t{load_i32(e + 2, order)} + 1;
    if (index < 1 || index > kPixels) return kImageNotFormat;
    int32_t& pixel = px[static_cast<size_t>(index - 1)];
    if (idiag != 0 && pixel != 255) {
      out_line(illegal((index - 1) % kSide + 1, (index - 1) / kSide + 1, index, pixel, v));
    }
    pixel = v < 0 ? v + 65536 : v;
  }
  return kImageOk;
}

}  // namespace zirp
