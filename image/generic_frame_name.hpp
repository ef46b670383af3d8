// What an image name means to the detector-data plug-in: the image number
// (from the positions of the name template's "?" run, or from the six
// characters before ".h5") and the name of the data set to open (the HDF5
// master file prefix_master.h5 for prefix_nnnnnn.h5, else the name itself).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zirp::generic_data_plugin {

// 1-based positions of the first and last "?" of the name template; 0 while
// none are recorded.
struct TemplatePositions {
  int32_t first = 0;
  int32_t last = 0;
  bool recorded() const { return first >= 1 && last >= 1; }
};

// True when the (trimmed) name ends in ".h5".
bool is_h5_name(std::string_view name);

struct FrameNumber {
  bool ok = true;          // false: `digits` do not form an integer
  int32_t number = 0;      // image number; 0 when the name holds none
  std::string_view digits; // the characters read (empty when none)
};

// Image number of the trimmed `name`: the characters at the template
// positions when recorded, else the six before ".h5", else none (0).
FrameNumber frame_number(std::string_view name, TemplatePositions positions);

// Data set to open for the trimmed `name`.
std::string data_set_name(std::string_view name);

}  // namespace zirp::generic_data_plugin
