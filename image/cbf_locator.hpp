// Locator of the first binary section of a CBF file (fcb_next_binary):
// finds the boundary line "--CIF-BINARY-FORMAT-SECTION--" at the start of a
// line and has CBFlib's MIME-header parser decode the header lines that
// follow it (transfer encoding, conversions, byte order, dimensions).
#pragma once

#include <cstdint>
#include <string>

#include "image/block_file.hpp"
#include "image/block_stream.hpp"

namespace zirp {

struct BinarySection {
  int32_t encoding = 0;       // 1: Content-Transfer-Encoding BINARY
  int32_t compression = 0;    // 0x70: conversions "x-CBF_BYTE_OFFSET"
  std::string byte_order;     // "LITTLE_ENDIAN", "BIG_ENDIAN" (upper case)
  int64_t fastest = 0;        // X-Binary-Size-Fastest-Dimension (0: absent)
  int64_t second = 0;         // X-Binary-Size-Second-Dimension (0: absent)
  int64_t size = 0;           // X-Binary-Size, bytes of binary data after the marker (0: absent)
  int64_t elements = 0;       // X-Binary-Number-of-Elements (0: absent)
  int64_t padding = 0;        // X-Binary-Size-Padding, zero bytes after the data (0: absent)
  int64_t data_offset = 0;    // 0-based offset of the first byte after the header
};

// Searches from the position of `blocks` on, reading on through its
// blocks. Returns 0 when a binary section was found and its header
// parsed; non-zero when the file holds no boundary line or the header
// cannot be parsed.
int32_t fcb_next_binary(const BlockFile& file, BlockStream& blocks, BinarySection& section);

}  // namespace zirp
