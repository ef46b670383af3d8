// Calibration tables stored as CBF table images in the working directory
// (X-CORRECTIONS.cbf, GAIN.cbf, BKGINIT.cbf, ...): one table read whole
// into the caller's array, accepted only at exactly the size expected.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace zirp {

// Looks `name` up (no waiting; a compressed copy goes to the caller's
// scratch file `scratch`, which the caller removes) and reads it with the
// CBF reader alone on file handle `unit` into `table`, whose size is the
// capacity. True only when the reader reports success and the image is
// exactly width x height pixels; the reader reports success for an image
// larger than the array (no pixels read) or smaller (its front filled), so
// the size is what tells a usable table.
bool read_table_image(int unit, std::string_view scratch, std::string_view name, int32_t width,
                      int32_t height, std::span<int32_t> table);

}  // namespace zirp
