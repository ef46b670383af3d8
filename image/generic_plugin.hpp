// Process-wide state of the detector-data plug-in (module
// generic_data_plugin): the library path from LIB= (unset = no plug-in),
// the recorded positions of the first and last "?" of the name template,
// and the plug-in's loader state and entry points.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zirp::generic_data_plugin {

// The library path; set before any image is read.
void set_library(std::string_view path);
bool has_library();
std::string library();

// Ends the use of the plug-in; does nothing while none is open.
void generic_close(int32_t& status);

}  // namespace zirp::generic_data_plugin
