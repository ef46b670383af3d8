// "CCP4 packed image" decoder: size line search, bit stream and prediction
// (packed_image.hpp).
#include "image/packed_image.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "image/image_name.hpp"
#include "image/image_types.hpp"
#include "lib/free_read.hpp"

namespace zirp {

namespace {

constexpr std::string_view kSizeText = "CCP4 packed image, X:";
constexpr size_t kSizeLine = 35;  // the text and 14 characters: I5, 4X, I5

// Partial-match table of kSizeText for a single-pass search.
constexpr std::array<int, kSizeText.size()> size_text_table() {
  std::array<int, kSizeText.size()> t{};
  int k = 0;
  for (size_t i = 1; i < kSizeText.size(); ++i) {
    while (k > 0 && kSizeText[i] != kSizeText[static_cast<size_t>(k)]) k = t[static_cast<size_t>(k) - 1];
    if (kSizeText[i] == kSizeText[static_cast<size_t>(k)]) ++k;
    t[i] = k;
  }
  return t;
}

// An integer field of `text` in the I5 manner: blanks are ignored, an empty
// field is 0. False when it is not a number.
bool integer_field(std::string_view text, int64_t& v) {
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits.push_back(c);
  }
  if (digits.empty()) {
    v = 0;
    return true;
  }
  return parse_int(digits, v);
}

// Difference widths selected by the high 3 bits of a block header.
constexpr std::array<int, 8> kWidth = {0, 4, 5, 6, 7, 8, 16, 32};

int32_t sign_extend(uint32_t v, int width) {
  if (width >= 32) return static_cast<int32_t>(v);
  const int shift = 32 - width;
  return static_cast<int32_t>(v << shift) >> shift;
}

}  // namespace

bool find_packed_size(BlockStream& s, PackedSize& size) {
  static constexpr auto table = size_text_table();
  s.seek(0);
  size_t matched = 0;
  uint8_t b = 0;
  while (matched < kSizeText.size()) {
    if (!s.next(b)) return false;
    const char c = static_cast<char>(b);
    while (matched > 0 && c != kSizeText[matched]) matched = static_cast<size_t>(table[matched - 1]);
    if (c == kSizeText[matched]) ++matched;
  }
  std::array<char, kSizeLine - kSizeText.size()> rest{};
  for (char& c : rest) {
    if (!s.next(b)) return false;
    c = static_cast<char>(b);
  }
  const std::string_view fields(rest.data(), rest.size());
  int64_t nx = 0;
  int64_t ny = 0;
  if (!integer_field(fields.substr(0, 5), nx) || !integer_field(fields.substr(9, 5), ny)) {
    return false;
  }
  // The prediction of a row needs the pixel above-right of its last pixel
  // to be an earlier one, which takes two columns at least.
  if (nx < 2 || ny < 1) return false;
  size.nx = static_cast<int32_t>(nx);
  size.ny = static_cast<int32_t>(ny);
  s.seek(s.position() + 1);  // the byte that ends the size line
  return true;
}

int32_t decode_packed(BlockStream& s, const PackedSize& size, std::span<int32_t> out) {
  const int64_t nx = size.nx;
  const int64_t total = nx * size.ny;
  if (size.nx < 2 || size.ny < 1 || total > static_cast<int64_t>(out.size())) {
    return kImageReadFailed;
  }
  // Bits not yet used, lowest first. At most 31 are left over when a value
  // of up to 32 bits is needed, so 64 bits always hold the window.
  uint64_t window = 0;
  int held = 0;
  auto need = [&](int n) {
    while (held < n) {
      uint8_t b = 0;
      if (!s.next(b)) return false;
      window |= static_cast<uint64_t>(b) << held;
      held += 8;
    }
    return true;
  };
  auto take = [&](int n) {
    const auto v = static_cast<uint32_t>(window & ((uint64_t{1} << n) - 1));
    window >>= n;
    held -= n;
    return v;
  };

  int32_t* px = out.data();
  int64_t k = 0;
  while (k < total) {
    if (!need(6)) return kImageReadFailed;
    const uint32_t head = take(6);
    const int64_t count = int64_t{1} << (head & 7);
    const int width = kWidth[head >> 3];
    const int64_t end = std::min(total, k + count);
    for (; k < end; ++k) {
      int32_t d = 0;
      if (width > 0) {
        if (!need(width)) return kImageReadFailed;
        d = sign_extend(take(width), width);
      }
      int32_t p = 0;
      if (k > nx) {
        p = (px[k - 1] + px[k - nx - 1] + px[k - nx] + px[k - nx + 1] + 2) / 4;
      } else if (k > 0) {
        p = px[k - 1];
      }
      // The sum wraps to 16 bits.
      px[k] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(d) +
                                                         static_cast<uint32_t>(p)));
    }
  }
  return kImageOk;
}

int32_t read_pck(int ifile, std::string_view name, std::span<int32_t> iframe, int32_t& nx,
                 int32_t& ny) {
  nx = 0;
  ny = 0;
  BlockFile file;
  if (!file.open(image_path(name), ifile)) return kImageReadFailed;
  BlockStream s = packed_stream(file);
  PackedSize size;
  if (!find_packed_size(s, size)) return kImageReadFailed;
  nx = size.nx;
  ny = size.ny;
  if (iframe.empty()) return kImageOk;
  if (static_cast<int64_t>(iframe.size()) < int64_t{nx} * ny) return kImageNotFormat;
  return decode_packed(s, size, iframe);
}

void widen_unsigned16(std::span<int32_t> pixels) {
  for (int32_t& v : pixels) {
    if (v < 0) v += 65536;
  }
}

}  // namespace zirp
