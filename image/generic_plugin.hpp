// Process-wide state of the detector-data plug-in (module
// generic_data_plugin): the library path from LIB= (unset = no plug-in),
// the recorded positions of the first and last "?" of the name template,
// and the plug-in's loader state and entry points (generic_plugin_abi.hpp).
//
// The plug-in is loaded on the first image read through it (generic_getfrm,
// format_readers.hpp) and never unloaded. Opening a data set and reading its
// header happen under the lock open_library, one thread at a time; pixel
// calls of several threads run at the same time.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "image/generic_frame_name.hpp"
#include "image/generic_plugin_abi.hpp"

namespace zirp::generic_data_plugin {

using InfoArray = std::array<int32_t, kInfoArraySize>;

// Put into info_array[1] before the opening call; a plug-in that
// understands the array replaces it by 0.
inline constexpr int32_t kInfoSentinel = 0x5A495250;

// The library path; set before any image is read.
void set_library(std::string_view path);
bool has_library();
std::string library();

// Forgets the library path and the template positions, as at the start of
// the process; a plug-in already loaded stays loaded. Called where the
// input of a run begins to be read, before any image name is made.
void clear_run_settings();

// Records the positions of the template's "?" run; the first recording in
// the process wins (first >= 1). Safe from any thread.
void record_template_positions(int32_t first, int32_t last);
TemplatePositions template_positions();

// Loads the library (immediate binding, global symbols), resolves the four
// entries and opens `data_set`. Status 0; -1 a library is already loaded;
// -2 it cannot be loaded; -3 an entry is missing; else the opening entry's.
void generic_open(std::string_view library_path, std::string_view data_set, InfoArray& info,
                  int32_t& status);
// Calls the header entry; status -1 when no library is loaded.
void generic_get_header(int32_t& nx, int32_t& ny, int32_t& unused1, float& qx, float& qy,
                        int32_t& unused2, InfoArray& info, int32_t& status);
// Calls the pixel entry for image `numfrm`. An array smaller than nx*ny is
// refused with status -1 before the entry is called.
void generic_get_data(int32_t numfrm, int32_t nx, int32_t ny, std::span<int32_t> pixels,
                      InfoArray& info, int32_t& status);
// Ends the use of the plug-in; does nothing while none was ever opened.
void generic_close(int32_t& status);

}  // namespace zirp::generic_data_plugin
