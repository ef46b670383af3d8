// Placeholder: TIFF is not read yet; every file is "not this format".
#include "image/format_readers.hpp"

namespace zirp {

int32_t tiff_rf(int, const BlockFile&, std::span<std::byte>, std::span<int32_t>, ImageHeader& header) {
  header.reset();
  return kImageNotFormat;
}

}  // namespace zirp
