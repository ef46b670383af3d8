// MAR image plate reader ("MAR"): a header record of 2*NX bytes whose first
// five 32-bit integers are NX, NY, two unused values and the number of
// overflow records; then NX*NY unsigned 16-bit pixels (x fastest) or, for a
// file name containing ".pck", a "CCP4 packed image" (packed_image.hpp);
// then the overflow records, 8 bytes each: pixel address from 1 and its
// value, signed 32-bit. Values are in the byte order that makes NX read as
// 1001..7999. The pixel size is 0.15 mm. The file is read in 800-byte blocks,
// each of which must be wholly in the file.
#include <array>

#include "image/block_stream.hpp"
#include "image/file_order.hpp"
#include "image/format_readers.hpp"
#include "image/image_name.hpp"
#include "image/open_image.hpp"
#include "image/packed_image.hpp"
#include "image/read_items.hpp"
#include "lib/edit_format.hpp"
#include "lib/text_file.hpp"

namespace zirp {

namespace {
constexpr int64_t kBlock = 800;
constexpr float kPixelSize = 0.15f;
}  // namespace

int32_t mar(int idiag, int ifile, std::string_view name, std::span<int32_t> iframe,
            ImageHeader& header) {
  const std::string path = image_path(name);
  BlockFile file;
  if (!open_image(file, path, ifile, header)) return kImageReadFailed;
  BlockStream blocks(file, kBlock, BlockStream::LastBlock::Whole);

  std::array<std::byte, 20> raw{};
  if (!blocks.fetch(0, raw)) return kImageReadFailed;
  const ByteOrder order =
      order_where_fits(raw.data(), [](int32_t v) { return v > 1000 && v < 8000; });
  std::array<int32_t, 5> h{};
  for (size_t i = 0; i < h.size(); ++i) h[i] = load_i32(raw.data() + 4 * i, order);
  if (!(h[0] > 1000 && h[0] < 8000 && h[1] == h[0] && h[4] >= 0)) return kImageNotFormat;
  const int32_t nx = h[0];
  const int32_t ny = h[1];
  const int64_t total = int64_t{nx} * ny;
  const bool packed = path.find(".pck") != std::string::npos;
  const bool want_pixels = static_cast<int64_t>(iframe.size()) >= total;

  if (packed) {
    BlockStream stream = packed_stream(file);
    PackedSize size;
    if (!find_packed_size(stream, size)) return kImageReadFailed;
    if (size.nx != nx || size.ny != ny) return kImageNotFormat;
    // The decoder takes any non-empty array as a request for the pixels.
    if (!iframe.empty() && !want_pixels) return kImageReadFailed;
    if (want_pixels &&
        decode_packed(stream, size, iframe.first(static_cast<size_t>(total))) != kImageOk) {
      return kImageReadFailed;
    }
  }

  header.nx = nx;
  header.ny = ny;
  header.qx = kPixelSize;
  header.qy = kPixelSize;
  if (!want_pixels) return kImageOk;  // header only

  const std::span<int32_t> pixels = iframe.first(static_cast<size_t>(total));
  blocks.seek(2 * int64_t{nx});
  if (!packed && read_16bit(blocks, order, true, pixels) != pixels.size()) {
    return kImageReadFailed;
  }
  widen_unsigned16(pixels);

  // An unreadable record or one outside the image ends the table.
  static const fmt::Format overflow_line(
      "(' OVERFLOW-PIXEL AT ADDRESS',I8,2I5,' FLAG=',I8,' VALUE=',I8)");
  for (int32_t j = 0; j < h[4]; ++j) {
    std::array<std::byte, 8> record{};
    if (blocks.read(record) != record.size()) break;
    const int64_t a = load_i32(record.data(), order);
    const int32_t value = load_i32(record.data() + 4, order);
    if (a < 1 || a > total) break;
    if (idiag != 0) {
      out_line(overflow_line(a, a - nx * ((a - 1) / nx), (a - 1) / nx + 1, pixels[a - 1], value));
    }
    pixels[a - 1] = value;
  }
  return kImageOk;
}

}  // namespace zirp
