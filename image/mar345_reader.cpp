// MAR345 reader ("MAR345"): a header of sixteen 32-bit integers at bytes
// 0-63, an overflow table from byte 4096, and the pixels as a "CCP4 packed
// image" (packed_image.hpp) of unsigned 16-bit counts.
//
// Header fields (1-based): 1 magic number 1234, which also tells the byte
// order; 2 pixels in a line (NX); 3 number of overflow entries; 4 image
// format (only 1, packed, is read); 5 collection mode; 6 total pixels
// (NY = field 6 / NX); 7, 8 pixel length and height in micron; 9-16 beam and
// goniostat values, shown only. Overflow entries: pixel address from 0 (x
// fastest) and its value, both signed 32-bit. The header and the table are
// read in 64-byte blocks, each of which must be wholly in the file.
#include <array>

#include "image/block_stream.hpp"
#include "image/file_order.hpp"
#include "image/format_readers.hpp"
#include "image/image_name.hpp"
#include "image/open_image.hpp"
#include "image/packed_image.hpp"
#include "lib/edit_format.hpp"
#include "lib/text_file.hpp"

namespace zirp {

namespace {

constexpr int64_t kBlock = 64;
constexpr int64_t kOverflowTable = 4096;

void show_header(const std::array<int32_t, 16>& h) {
  static const fmt::Format layout(
      "(' Magic number (must be 1234)',I10,/,"
      "' Number of image pixels in a line',I10,/,"
      "' Number of high intensity pixels',I10,/,"
      "' Image format (0:UNCOMPRESSED, 1=COMPRESSED, 2=SPIRAL)',I10,/,"
      "' Collection mode (0=DOSE, 1=TIME)',I10,/,"
      "' Total number of pixels in image',I10,/,"
      "' Pixel length (micron)',I10,/,"
      "' Pixel hight (micron)',I10,/,"
      "' Used wavelength',I10,/,"
      "' Used distance (micron)',I10,/,"
      "' Used starting PHI  (*1000)',I10,/,"
      "' Used ending  PHI (*1000)',I10,/,"
      "' Used starting OMEGA(*1000)',I10,/,"
      "' Used ending OMEGA(*1000)',I10,/,"
      "' Used CHI(in deg.*1000)',I10,/,"
      "' Used TWOTHETA(in deg.*1000)',I10)");
  out_line(layout(h));
}

}  // namespace

int32_t mar345(int idiag, int ifile, std::string_view name, std::span<int32_t> iframe,
               ImageHeader& header) {
  BlockFile file;
  if (!open_image(file, image_path(name), ifile, header)) return kImageReadFailed;
  BlockStream blocks(file, kBlock, BlockStream::LastBlock::Whole);

  std::array<std::byte, 64> raw{};
  if (!blocks.fetch(0, raw)) return kImageReadFailed;
  const ByteOrder order = order_where_fits(raw.data(), [](int32_t v) { return v == 1234; });
  std::array<int32_t, 16> h{};
  for (size_t i = 0; i < h.size(); ++i) h[i] = load_i32(raw.data() + 4 * i, order);
  if (h[0] != 1234) return kImageNotFormat;
  if (idiag != 0) show_header(h);

  const int32_t nx = h[1];
  header.nx = nx;
  if (nx < 2 || nx > 32767) return kImageNotFormat;
  const int32_t ny = h[5] / nx;
  header.ny = ny;
  if (ny < 2 || ny > 32767 || int64_t{nx} * ny != h[5]) return kImageNotFormat;
  header.qx = static_cast<float>(h[6]) / 1000.0f;
  header.qy = static_cast<float>(h[7]) / 1000.0f;
  const int64_t total = h[5];
  if (static_cast<int64_t>(iframe.size()) < total) return kImageOk;  // header only
  if (h[3] != 1) return kImageNotFormat;  // only packed images are read

  BlockStream stream = packed_stream(file);
  PackedSize size;
  if (!find_packed_size(stream, size)) return kImageReadFailed;
  if (size.nx != nx || size.ny != ny) return kImageNotFormat;
  const std::span<int32_t> pixels = iframe.first(static_cast<size_t>(total));
  if (decode_packed(stream, size, pixels) != kImageOk) return kImageReadFailed;
  widen_unsigned16(pixels);

  static const fmt::Format overflow_line(
      "(/,' OVERFLOW-PIXEL AT ADDRESS',I8,2I5,' INITIAL VALUE',I8,' FINAL VALUE',I8)");
  blocks.seek(kOverflowTable);
  for (int32_t j = 0; j < h[2]; ++j) {
    std::array<std::byte, 8> entry{};
    if (blocks.read(entry) != entry.size()) return kImageReadFailed;
    const int64_t a = load_i32(entry.data(), order);
    const int32_t value = load_i32(entry.data() + 4, order);
    if (a < 0 || a >= total) return kImageReadFailed;
    if (idiag != 0) {
      out_line(overflow_line(a + 1, a + 1 - nx * (a / nx), a / nx + 1, pixels[a], value));
    }
    pixels[a] = value;
  }
  return kImageOk;
}

}  // namespace zirp
