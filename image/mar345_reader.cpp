// Placeholder: this format is not read yet; every file is "not this format".
#include "image/format_readers.hpp"

namespace zirp {

int32_t mar345(int, int, std::string_view, std::span<int32_t>, ImageHeader& header) {
  header.reset();
  return kImageNotFormat;
}

}  // namespace zirp
