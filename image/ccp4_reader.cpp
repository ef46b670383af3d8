// CCP4 packed-image reader ("CCP4"): files whose names end in ".pck". Text
// lines come first (only the first 80 characters of a line count); a line
// holding "COMPRESSION_RATIO=" gives the ratio r (8 when none comes before
// the size line). The pixels are a "CCP4 packed image" (packed_image.hpp)
// of signed 16-bit values, of which those below 1 - 32768/r stand for the
// large values -r*v. The format gives no pixel size.
#include <string>

#include "image/format_readers.hpp"
#include "image/image_name.hpp"
#include "image/packed_image.hpp"
#include "lib/edit_format.hpp"
#include "lib/free_read.hpp"
#include "lib/text_file.hpp"

namespace zirp {

namespace {

constexpr size_t kLineWidth = 80;
constexpr std::string_view kRatioKey = "COMPRESSION_RATIO=";
constexpr std::string_view kSizeText = "CCP4 packed image, X:";
// The largest ratio whose expanded values still fit a signed 32-bit pixel
// (ratio * 32768).
constexpr int32_t kMaxRatio = 65535;

enum class TextPart { Done, BadRatio };

// Reads the text lines from the start of `s` up to the size line (or the end
// of the file) and takes the compression ratio from them.
TextPart read_text_part(BlockStream& s, int32_t& ratio) {
  std::string line;
  line.reserve(kLineWidth);
  bool more = true;
  while (more) {
    line.clear();
    uint8_t b = 0;
    while ((more = s.next(b)) && b != '\n') {
      if (line.size() < kLineWidth) line.push_back(static_cast<char>(b));
    }
    if (line.find(kSizeText) != std::string::npos) break;
    const size_t key = line.find(kRatioKey);
    if (key != std::string::npos &&
        read_list(std::string_view(line).substr(key + kRatioKey.size()), ratio) != ReadStatus::Ok) {
      return TextPart::BadRatio;
    }
  }
  return TextPart::Done;
}

}  // namespace

int32_t ccp4(int idiag, int ifile, std::string_view name, std::span<int32_t> iframe,
             ImageHeader& header) {
  header.reset();
  const std::string path = image_path(name);
  if (!path.ends_with(".pck")) return kImageNotFormat;
  BlockFile file;
  if (!file.open(path, ifile)) return kImageReadFailed;
  BlockStream stream = packed_stream(file);

  int32_t ratio = 8;
  if (read_text_part(stream, ratio) != TextPart::Done || ratio <= 0 || ratio > kMaxRatio) {
    return kImageNotFormat;
  }
  PackedSize size;
  if (!find_packed_size(stream, size)) return kImageReadFailed;
  header.nx = size.nx;
  header.ny = size.ny;
  const int64_t total = int64_t{size.nx} * size.ny;
  if (!iframe.empty()) {
    if (static_cast<int64_t>(iframe.size()) < total) return kImageReadFailed;
    if (decode_packed(stream, size, iframe) != kImageOk) return kImageReadFailed;
  }
  if (idiag != 0) {
    out_line(fmt::format("(' NX0=',I6,' NY0=',I6,' COMPRESSION_RATIO=',I5)", size.nx, size.ny,
                         ratio));
  }
  if (!iframe.empty()) {
    const int32_t t = 1 - 32768 / ratio;
    for (int32_t& v : iframe.first(static_cast<size_t>(total))) {
      if (v < t) v = -ratio * v;
    }
  }
  return kImageOk;
}

}  // namespace zirp
