// Example detector-data plug-in: serves the frames of an "example frames"
// file through the four plug-in entries (image/generic_plugin_abi.hpp).
// Build it as a shared library and name it with LIB=; see README.md for the
// file layout and the MODE= values that make the entries fail.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "image/generic_plugin_abi.hpp"

namespace {

// Serves frames from one data set held in `current`. Opening parses the text header into a
// DataSet, opens a descriptor on the same file and publishes the set only when both succeed and
// the mode allows it. The header and pixel entries then read that set, so before a successful open
// they only return an error status. Pixels are not cached: each request reads its frame from the
// file at an offset computed from the frame number.
constexpr const char* kMagic = "ZIRP EXAMPLE FRAMES";

enum class Mode { Ok, FailOpen, FailHeader, FailData, KeepSentinel };

struct DataSet {
  int fd = -1;
  int32_t nx = 0, ny = 0;
  int32_t first_frame = 1, frames = 0;
  float qx = 0.0f, qy = 0.0f;
  int32_t vendor = 0;
  Mode mode = Mode::Ok;
  off_t data_offset = 0;

  // Dropping the set releases the descriptor, so the entries need no close calls; fd stays -1
  // until the open succeeds.
  ~DataSet() {
    if (fd >= 0) ::close(fd);
  }
};

// The open data set. plugin_open and plugin_close are never called while a
// pixel call runs, so the pixel calls only read it.
std::unique_ptr<DataSet> current;

// The line is assembled first and written by one fwrite, which keeps it in one piece when several
// threads print.
void log(const std::string& text) {
  std::string line = " [example plug-in] " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// An unknown word leaves `mode` as it was and makes read_header refuse the file.
bool parse_mode(const std::string& word, Mode& mode) {
  if (word == "ok") mode = Mode::Ok;
  else if (word == "fail_open") mode = Mode::FailOpen;
  else if (word == "fail_header") mode = Mode::FailHeader;
  else if (word == "fail_data") mode = Mode::FailData;
  else if (word == "keep_sentinel") mode = Mode::KeepSentinel;
  else return false;
  return true;
}

// Reads the text header up to its END line; false when it is not one.
bool read_header(const char* name, DataSet& d) {
  std::ifstream in(name, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line != kMagic) return false;
  while (std::getline(in, line)) {
    if (line == "END") {
      // The pixels start right after the END line; binary mode keeps this a plain byte offset.
      d.data_offset = static_cast<off_t>(in.tellg());
      return d.nx >= 0 && d.ny >= 0 && d.frames >= 0;
    }
    std::istringstream s(line);
    std::string key, word;
    s >> key;
    bool ok = true;
    // The key token includes its "=", so a blank must precede the value: "NX= 100" is read, while
    // "NX=100" is one unknown word and refuses the file.
    if (key == "NX=") ok = static_cast<bool>(s >> d.nx);
    else if (key == "NY=") ok = static_cast<bool>(s >> d.ny);
    else if (key == "FIRST_FRAME=") ok = static_cast<bool>(s >> d.first_frame);
    else if (key == "NUMBER_OF_FRAMES=") ok = static_cast<bool>(s >> d.frames);
    else if (key == "PIXEL_SIZE=") ok = static_cast<bool>(s >> d.qx >> d.qy);
    else if (key == "VENDOR=") ok = static_cast<bool>(s >> d.vendor);
    else if (key == "MODE=") ok = (s >> word) && parse_mode(word, d.mode);
    else ok = false;
    if (!ok) return false;
  }
  return false;
}

// Combined unsigned so that a high top byte is no signed overflow: 01 02 00 00 gives 513, FF FF FF
// FF gives -1.
int32_t little_endian_int32(const unsigned char* b) {
  uint32_t u = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
               static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  return static_cast<int32_t>(u);
}

}  // namespace

#define ZIRP_EXPORT extern "C" __attribute__((visibility("default")))

ZIRP_EXPORT void plugin_open(const char* name, int32_t* /*info_array*/, int32_t* status) {
  // The previous set goes first, so a failed open leaves none behind.
  current.reset();
  auto d = std::make_unique<DataSet>();
  if (!read_header(name, *d) || (d->fd = ::open(name, O_RDONLY)) < 0) {
    *status = -1;
  } else if (d->mode == Mode::FailOpen) {
    *status = -4;
  } else {
    *status = 0;
    current = std::move(d);
  }
  log(std::string("open ") + name + " status=" + std::to_string(*status));
}

ZIRP_EXPORT void plugin_get_header(int32_t* nx, int32_t* ny, int32_t* bytes_per_pixel, float* qx,
                                   float* qy, int32_t* frames, int32_t* info_array,
                                   int32_t* status) {
  if (!current || current->mode == Mode::FailHeader) {
    *status = -5;
    return;
  }
  const DataSet& d = *current;
  *nx = d.nx;
  *ny = d.ny;
  *bytes_per_pixel = 4;
  *qx = d.qx;
  *qy = d.qy;
  *frames = d.frames;
  // vendor, major version (0: replaces the caller's sentinel), minor
  // version, patch level, timestamp.
  info_array[0] = d.vendor;
  if (d.mode != Mode::KeepSentinel) info_array[1] = 0;
  info_array[2] = 2;
  info_array[3] = 3;
  info_array[4] = 20240101;
  *status = 0;
}

ZIRP_EXPORT void plugin_get_data(int32_t* frame, int32_t* nx, int32_t* ny, int32_t* pixels,
                                 int32_t* /*info_array*/, int32_t* status) {
  const DataSet* d = current.get();
  if (d == nullptr) {
    *status = -1;
    return;
  }
  if (d->mode == Mode::FailData) {
    *status = -6;
    return;
  }
  if (*nx != d->nx || *ny != d->ny) {
    *status = -3;
    return;
  }
  // Widened before subtracting so that it cannot overflow. With first_frame 5 and 3 frames, frame
  // 7 has index 2 and frame 8 is refused.
  const int64_t index = static_cast<int64_t>(*frame) - d->first_frame;
  if (index < 0 || index >= d->frames) {
    *status = -1;
    return;
  }
  const size_t n = static_cast<size_t>(d->nx) * static_cast<size_t>(d->ny);
  std::vector<unsigned char> bytes(n * 4);
  const off_t at = d->data_offset + static_cast<off_t>(index) * static_cast<off_t>(n * 4);
  // pread leaves the shared file position alone, so parallel calls can use one descriptor. A short
  // read fails before `pixels` is touched.
  if (::pread(d->fd, bytes.data(), bytes.size(), at) != static_cast<ssize_t>(bytes.size())) {
    *status = -2;
    return;
  }
  for (size_t i = 0; i < n; ++i) pixels[i] = little_endian_int32(&bytes[4 * i]);
  *status = 0;
}

#ifndef ZIRP_EXAMPLE_NO_CLOSE
ZIRP_EXPORT void plugin_close(int32_t* status) {
  current.reset();
  log("close");
  *status = 0;
}
#endif

// C linkage names carry no parameter types, so a signature that drifts from the interface has to
// be caught here.
static_assert(std::is_same_v<decltype(plugin_open), zirp::PluginOpenFn>);
static_assert(std::is_same_v<decltype(plugin_get_header), zirp::PluginGetHeaderFn>);
static_assert(std::is_same_v<decltype(plugin_get_data), zirp::PluginGetDataFn>);
#ifndef ZIRP_EXAMPLE_NO_CLOSE
static_assert(std::is_same_v<decltype(plugin_close), zirp::PluginCloseFn>);
#endif
