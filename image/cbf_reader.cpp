// CBF reader ("CBF"): one binary section of signed 32-bit integers,
// byte-offset compressed, little-endian. The file is read as 4096-byte
// blocks through one block buffer: signature test on block 1, the binary
// section's MIME header through the locator, the search for the four marker
// bytes after the header, then the pixel stream decoded in one pass. The
// pixel size is never taken from the file (QX = QY = -1.0).
//
// The header's element count (X-Binary-Number-of-Elements) must be NX*NY
// when given. The NX*NY decoded elements must end the binary section: at
// most X-Binary-Size-Padding zero bytes, an optional line end, then the
// closing boundary (or the end of the file); when the header gives
// X-Binary-Size, the stream must also take exactly that many bytes. A file
// that disagrees (a marker written twice, bytes added to or lost from the
// stream) is a read failure, never an image of shifted pixels, whether or
// not it states its size.
#include <algorithm>
#include <array>
#include <string>

#include "image/block_stream.hpp"
#include "image/byte_offset.hpp"
#include "image/cbf_format.hpp"
#include "image/cbf_locator.hpp"
#include "image/format_readers.hpp"
#include "image/image_name.hpp"
#include "image/open_image.hpp"
#include "lib/edit_format.hpp"
#include "lib/text_file.hpp"

namespace zirp {
namespace {

char fold(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c); }

bool has_signature(std::span<const uint8_t> first) {
  const std::string_view sig = cbf::kSignature;
  if (first.size() < sig.size()) return false;
  for (size_t k = 0; k < sig.size(); ++k) {
    if (fold(first[k]) != fold(static_cast<uint8_t>(sig[k]))) return false;
  }
  return true;
}

// Moves the stream past the marker bytes; false when they are not found.
bool skip_to_marker(BlockStream& stream) {
  std::array<uint8_t, 4> window{};
  uint8_t b = 0;
  while (stream.next(b)) {
    window = {window[1], window[2], window[3], b};
    if (window == cbf::kMarkBytes) return true;
  }
  return false;
}

// True when the binary section ends at the stream's position: at most
// `padding` zero bytes, an optional CR and LF, then the boundary line, or
// the end of the file.
bool section_ends_here(BlockStream& stream, int64_t padding) {
  uint8_t b = 0;
  for (int64_t zeros = 0;; ++zeros) {
    if (!stream.next(b)) return true;
    if (b != 0 || zeros == padding) break;
  }
  if (b == '\r' && !stream.next(b)) return false;
  if (b == '\n' && !stream.next(b)) return false;
  const std::string_view boundary = cbf::kBoundary;
  for (size_t k = 0;;) {
    if (b != static_cast<uint8_t>(boundary[k])) return false;
    if (++k == boundary.size()) return true;
    if (!stream.next(b)) return false;
  }
}

}  // namespace

int32_t fcb_read(int idiag, int ifile, std::string_view name, std::span<int32_t> iframe,
                 ImageHeader& header) {
  BlockFile file;
  if (!open_image(file, image_path(name), ifile, header)) return kImageReadFailed;
  if (idiag != 0) out_line(fmt::list("RECL: ", static_cast<int32_t>(cbf::kBlockLength / 4)));

  std::array<std::byte, cbf::kBlockLength> block;
  BlockStream stream(file, block, BlockStream::LastBlock::Partial);
  const std::span<const uint8_t> first = stream.window();  // block 1
  if (first.empty()) return kImageReadFailed;
  if (!has_signature(first)) return kImageNotFormat;

  BinarySection section;
  if (fcb_next_binary(file, stream, section) != 0) return kImageNotFormat;
  auto in_range = [](int64_t d) { return d >= 1 && d <= cbf::kMaxDimension; };
  if (!in_range(section.fastest) || !in_range(section.second)) return kImageNotFormat;
  header.nx = static_cast<int32_t>(section.fastest);
  header.ny = static_cast<int32_t>(section.second);

  int32_t ier = kImageUnsupported;
  if (section.byte_order == "LITTLE_ENDIAN" && section.encoding == cbf::kEncodingBinary &&
      section.compression == cbf::kCompressionByteOffset) {
    ier = kImageOk;
  }
  if (idiag > 0) {
    std::string byte_order = section.byte_order;  // a text of 14, blank-padded
    byte_order.resize(14, ' ');
    out_line("");
    out_line(fmt::format("(' IER=',I2,'  BYTEORDER=',A14,'  ENCODING=',I4,'  COMPRESSION=',I4)",
                         ier, byte_order, section.encoding,
                         section.compression));
  }
  const int64_t npixels = section.fastest * section.second;
  if (ier != kImageOk || static_cast<int64_t>(iframe.size()) < npixels) return ier;
  if (section.elements != 0 && section.elements != npixels) return kImageReadFailed;

  stream.seek(section.data_offset);
  if (!skip_to_marker(stream)) return kImageReadFailed;
  if (idiag != 0) {
    // The block held is the one of the marker's last byte (1-based).
    const int64_t block_held = (stream.position() - 1) / cbf::kBlockLength + 1;
    out_line(fmt::list("fwa-1 address of IMAGE at: "));
    out_line(fmt::ListLine().text("BYTE_IN_FILE: ").integer(stream.position()).str());
    out_line(fmt::ListLine().text("REC_IN_FILE: ").integer(block_held).str());
  }
  const int64_t data_start = stream.position();
  if (!byte_offset_decode(stream, iframe.first(static_cast<size_t>(npixels)))) return kImageReadFailed;
  if (section.size != 0 && stream.position() - data_start != section.size) return kImageReadFailed;
  if (!section_ends_here(stream, section.padding)) return kImageReadFailed;
  return kImageOk;
}

}  // namespace zirp
