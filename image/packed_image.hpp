// Decoder of the "CCP4 packed image" pixel coding (version 1), used by the
// MAR345, MAR and CCP4 readers.
//
// Layout: somewhere in the file a size line "CCP4 packed image, X:" followed
// by 14 characters, read as 21X,I5,4X,I5 for NX and NY; one byte after those
// 35 characters the bit stream starts. Bits are taken least significant
// first, byte after byte. The stream is a sequence of blocks: a 6-bit header
// whose low 3 bits c give 2**c values and whose high 3 bits select the width
// of each value (0, 4, 5, 6, 7, 8, 16 or 32 bits, two's complement). Each
// value is the difference of pixel k (x fastest, from 0) to a prediction from
// pixels already decoded: 0 for pixel 0, the left neighbour up to pixel NX,
// then (left + the three pixels above-left, above, above-right + 2) / 4. The
// pixel is the sum wrapped to a signed 16-bit number.
//
// The file is read in 1024-byte blocks; the last block supplies the bytes the
// file holds, and a stream that needs a byte past the end is a read failure.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "image/block_file.hpp"
#include "image/block_stream.hpp"

namespace zirp {

inline constexpr int64_t kPackedBlockLength = 1024;

struct PackedSize {
  int32_t nx = 0;
  int32_t ny = 0;
};

// The stream through which the decoder reads `file`.
inline BlockStream packed_stream(const BlockFile& file) {
  return BlockStream(file, kPackedBlockLength, BlockStream::LastBlock::Partial);
}

// Searches the size line from the start of the file and leaves `s` at the
// first byte of the bit stream. False when the file holds no size line, or
// when its fields are not numbers that an image can have (NX at least 2,
// NY at least 1).
bool find_packed_size(BlockStream& s, PackedSize& size);

// Decodes size.nx * size.ny pixels from the position of `s` into the first
// elements of `out` as sign-extended 16-bit values. kImageOk, or
// kImageReadFailed when the stream ends too early (the pixels decoded so far
// stay) or `out` is too small for the image (nothing written).
int32_t decode_packed(BlockStream& s, const PackedSize& size, std::span<int32_t> out);

// The whole decoder on a named file opened on handle `ifile`: nx and ny from
// the size line, and with a non-empty `iframe` the pixels. Status: kImageOk;
// kImageReadFailed when the file cannot be opened, holds no size line or the
// stream is cut short; kImageNotFormat when `iframe` is non-empty but smaller
// than the image.
int32_t read_pck(int ifile, std::string_view name, std::span<int32_t> iframe, int32_t& nx,
                 int32_t& ny);

// The packed images of the MAR kinds hold unsigned 16-bit counts: every
// negative value v becomes v + 65536.
void widen_unsigned16(std::span<int32_t> pixels);

}  // namespace zirp
