// STOE IPDS reader ("STOE"): 1200 x 1200 pixels of 0.15 mm on a circular
// plate, in blocks of 1536 bytes that must each lie wholly in the file.
//
// Block 1: bytes 0-7 the version text (first word "2.69"); bytes 160-161
// the pixels per row, 1200, whose byte order is that of the whole file;
// bytes 336-1535 per row y = 1..600 twice its half-width h(y), with
// h(1201-y) = h(y). From block 2 on: unsigned 16-bit pixels without gaps,
// row 1200 first and row 1 last, row y holding columns 601-h(y) .. 600+h(y).
// Pixels off the plate are set to -3.
#include <algorithm>
#include <array>

#include "image/block_stream.hpp"
#include "image/file_order.hpp"
#include "image/format_readers.hpp"
#include "image/image_name.hpp"
#include "image/open_image.hpp"
#include "image/read_items.hpp"
#include "lib/edit_format.hpp"
#include "lib/text_fields.hpp"
#include "lib/text_file.hpp"

namespace zirp {

namespace {
constexpr int64_t kBlock = 1536;
constexpr int32_t kSide = 1200;
constexpr int32_t kHalf = kSide / 2;
constexpr size_t kRowTable = 336;
constexpr size_t kPixelsPerRow = 160;
}  // namespace

int32_t stoe(int idiag, int ifile, std::string_view name, std::span<int32_t> iframe,
             ImageHeader& header) {
  BlockFile file;
  if (!open_image(file, image_path(name), ifile, header)) return kImageReadFailed;
  BlockStream blocks(file, kBlock, BlockStream::LastBlock::Whole);
  std::array<std::byte, kBlock> first{};
  if (!blocks.fetch(0, first)) return kImageReadFailed;

  const std::string_view version(reinterpret_cast<const char*>(first.data()), 8);
  if (first_word(version) != "2.69") return kImageNotFormat;
  ByteOrder order = ByteOrder::Little;
  if (load_u16(first.data() + kPixelsPerRow, order) != kSide) {
    order = ByteOrder::Big;
    if (load_u16(first.data() + kPixelsPerRow, order) != kSide) return kImageNotFormat;
  }

  header.nx = kSide;
  header.ny = kSide;
  header.qx = 0.15f;
  header.qy = 0.15f;
  if (idiag != 0) {
    out_line(fmt::format("(' *** STOE image format IPDS-Version ',A8,' number of pixel/row =',I8)",
                         version, kSide));
    if (order == ByteOrder::Big) out_line(fmt::list(" BYTE SWAPPING REQUIRED"));
  }
  if (static_cast<int64_t>(iframe.size()) < int64_t{kSide} * kSide) return kImageOk;

  // A half-width above 600 would put the row's ends outside the image.
  std::array<int32_t, kHalf> half{};
  for (int32_t y = 0; y < kHalf; ++y) {
    half[y] = load_u16(first.data() + kRowTable + 2 * y, order) / 2;
    if (half[y] < 1 || half[y] > kHalf) return kImageNotFormat;
  }
  std::fill(iframe.begin(), iframe.end(), kNoPixel);
  for (int32_t y = kSide; y >= 1; --y) {
    const int32_t h = y <= kHalf ? half[y - 1] : half[kSide - y];
    const std::span<int32_t> row =
        iframe.subspan(static_cast<size_t>(y - 1) * kSide + static_cast<size_t>(kHalf - h),
                       static_cast<size_t>(2 * h));
    if (read_16bit(blocks, order, false, row) != row.size()) return kImageReadFailed;
  }
  return kImageOk;
}

}  // namespace zirp
