// The entry points that a detector-data plug-in library exports, as the
// image reader calls them: C linkage, every argument passed by address.
//
//   plugin_open(name, info_array, status)
//       name: the data set name, NUL-terminated; status 0 = opened.
//   plugin_get_header(nx, ny, unused1, qx, qy, unused2, info_array, status)
//       image size in pixels; pixel size in metres for vendor 1, else mm;
//       info_array[0..4] = vendor (0 or 1), major, minor, patch, timestamp;
//       info_array[1] must be set to 0; status 0 = success.
//   plugin_get_data(frame, nx, ny, pixels, info_array, status)
//       writes nx*ny pixels (x fastest) of image `frame`; status < 0 =
//       failure. Called from several threads at once, each with its own
//       pixel array and info_array.
//   plugin_close(status)
//
// A run that reads images of several data sets (an image list of separate
// files or of several HDF5 master files) closes the data set and opens the
// next one with plugin_close and plugin_open; no pixel call is made while
// that happens.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zirp {

// Elements of the information array exchanged with the plug-in.
inline constexpr std::size_t kInfoArraySize = 1024;

extern "C" {
using PluginOpenFn = void(const char* name, int32_t* info_array, int32_t* status);
using PluginGetHeaderFn = void(int32_t* nx, int32_t* ny, int32_t* unused1, float* qx, float* qy,
                               int32_t* unused2, int32_t* info_array, int32_t* status);
using PluginGetDataFn = void(int32_t* frame, int32_t* nx, int32_t* ny, int32_t* pixels,
                             int32_t* info_array, int32_t* status);
using PluginCloseFn = void(int32_t* status);
}

}  // namespace zirp
