// How a format reader's call begins: the header set to "nothing read"
// (NX = NY = -1, QX = QY = -1.0), then the image file opened read-only on
// the caller's file handle. A file that cannot be opened is a read failure
// (kImageReadFailed) for every reader.
#pragma once

#include <string>

#include "image/block_file.hpp"
#include "image/image_types.hpp"

namespace zirp {

// False when `path` cannot be opened on handle `ifile`.
inline bool open_image(BlockFile& file, const std::string& path, int ifile, ImageHeader& header) {
  header.reset();
  return file.open(path, ifile);
}

}  // namespace zirp
