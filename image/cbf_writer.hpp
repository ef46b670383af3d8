// The CBF writer: every image the system writes is one CBF file with one
// binary section of signed 32-bit integers, byte-offset compressed,
// little-endian, padded with zero bytes to a multiple of 4096 bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zirp {

class ReplacedFileSet;

// fcb_write status values.
inline constexpr int32_t kCbfWritten = 0;
inline constexpr int32_t kCbfCannotCreate = -1;  // also: fewer than nx*ny pixels given
inline constexpr int32_t kCbfWriteFailed = -2;

// Writes the nx*ny pixels of `iframe` (x fastest) to `name` (trailing blanks
// removed), on file handle `ifile` (0: the lowest free one). Each line of
// `hdr` is written, without its trailing blanks, between the two ";" lines
// of the header contents item. The image goes to a temporary file beside
// `name` that replaces an existing file only once complete, so a failed
// write leaves the previous file as it was (a device or pipe is written in
// place). With `together`, the complete temporary file is handed to that
// set instead, which replaces it with the other files of the set. Returns
// 0, -1 (the file cannot be created) or -2 (a block, the close or the
// replacement failed).
int32_t fcb_write(int ifile, std::string_view name, std::span<const std::string> hdr,
                  std::span<const int32_t> iframe, int32_t nx, int32_t ny,
                  ReplacedFileSet* together = nullptr);

}  // namespace zirp
