// Reading one calibration table image (see table_image.hpp).
#include "image/table_image.hpp"

#include <string>

#include "image/expand_image.hpp"
#include "image/getfrm.hpp"
#include "image/image_types.hpp"

namespace zirp {

// Resolves the name to an actual file, then has getfrm read it with the format word fixed to CBF;
// a failed lookup returns before `table` is touched, a wrong size only after the read.
bool read_table_image(int unit, std::string_view scratch, std::string_view name, int32_t width,
                      int32_t height, std::span<int32_t> table) {
  std::string actual;
  if (expandimage(0, name, scratch, actual) != 0) return false;
  std::string format = format_word("CBF");
  ImageHeader header;
  const int32_t ier = getfrm(0, unit, actual, table, format, header);
  return ier == kImageOk && header.nx == width && header.ny == height;
}

}  // namespace zirp
