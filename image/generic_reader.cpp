// The GENERIC format reader: images served by the detector-data plug-in.
//
// The first read opens the plug-in on the image's data set and reads its
// header under open_library; from then on reads are pixel calls that run
// side by side. With a name template all images come from the data set
// opened first, selected by their number; without one, each image belongs
// to the data set its name gives (its HDF5 master file, or the file itself),
// and an image of another data set than the open one makes the plug-in open
// that data set first.
#include <mutex>
#include <shared_mutex>

#include "image/format_readers.hpp"
#include "image/generic_plugin_state.hpp"
#include "lib/edit_format.hpp"
#include "lib/text_fields.hpp"
#include "lib/text_file.hpp"

namespace zirp {
namespace {

namespace gdp = generic_data_plugin;
using gdp::InfoArray;
using gdp::detail::State;

template <class... Ts>
void print(const Ts&... xs) {
  out_line(fmt::list(xs...));
}

// The data set that serves `data_set`'s images is open and its header read.
bool serves(const State& s, const std::string& data_set, bool one_data_set) {
  return s.served() && (one_data_set || s.image_data_filename == data_set);
}

void copy_header(const State& s, ImageHeader& header) {
  header.nx = s.nx;
  header.ny = s.ny;
  header.qx = s.qx;
  header.qy = s.qy;
}

// Opens `data_set` (loading the plug-in on first use) and reads and checks
// its header; open_library is held exclusively. IER 0 or -3.
int32_t open_data_set(State& s, std::string_view name, const std::string& data_set,
                      InfoArray& info) {
  if (gdp::is_h5_name(name)) print("master_file=", data_set);
  info[0] = 1;
  info[1] = gdp::kInfoSentinel;

  int32_t ier = 0;
  if (s.handle != nullptr && s.entry.complete()) {
    gdp::detail::reopen_locked(s, data_set, info, ier);
  } else {
    gdp::detail::open_locked(s, gdp::library(), data_set, info, ier);
  }
  if (ier != 0) {
    print("generic_getfrm: could not open ", gdp::library(), " ier=", ier);
    return kImageNotFormat;
  }

  int32_t nx = 0, ny = 0, unused1 = 0, unused2 = 0;
  float qx = 0.0f, qy = 0.0f;
  gdp::detail::get_header_locked(s, nx, ny, unused1, qx, qy, unused2, info, ier);
  bool accepted = true;
  if (ier != 0) {
    print("generic_getfrm: could not get header from ", data_set, " ier=", ier);
    accepted = false;
  }
  out_line(fmt::format("(A,4I4,I12)",
                       "INFO(1:5)=vendor/major version/minor version/patch/timestamp=", info[0],
                       info[1], info[2], info[3], info[4]));
  const int32_t vendor = info[0];
  if (vendor == 0) {
    print("generic_getfrm: data are not vendor-specific", 0);
  } else if (vendor == 1) {
    print("generic_getfrm: data are from Dectris");
  } else {
    accepted = false;
  }
  if (info[1] != 0) {
    print("generic_getfrm: expected info_array(2)=0 but got", info[1]);
    accepted = false;
  }
  if (accepted && (nx < 1 || ny < 1)) {
    print("generic_getfrm: no image in the header of ", data_set, ", NX, NY=", nx, ny);
    accepted = false;
  }
  if (!accepted) return kImageNotFormat;

  if (vendor == 1) {  // metres to mm
    qx *= 1000.0f;
    qy *= 1000.0f;
  }
  s.nx = nx;
  s.ny = ny;
  s.qx = qx;
  s.qy = qy;
  return kImageOk;
}

// The pixel call for image `numfrm` of the open data set (open_library held,
// shared or exclusive).
int32_t read_pixels(const State& s, int32_t numfrm, std::span<int32_t> iframe, InfoArray& info) {
  int32_t ier = 0;
  gdp::detail::get_data_locked(s, numfrm, s.nx, s.ny, iframe, info, ier);
  if (ier < 0) {
    print("error from generic_get_data, numfrm, ier=", numfrm, ier);
    return kImageReadFailed;
  }
  return ier;
}

}  // namespace

int32_t generic_getfrm(std::string_view name_in, std::span<int32_t> iframe, ImageHeader& header) {
  if (!gdp::has_library()) return kImageNotFormat;

  const std::string_view name = trim_right(name_in);
  const gdp::TemplatePositions positions = gdp::template_positions();
  const gdp::FrameNumber frame = gdp::frame_number(name, positions);
  if (!frame.ok) {
    print("generic_getfrm: could not decode ", frame.digits, " as number");
    return kImageNotFormat;
  }
  const std::string data_set = gdp::data_set_name(name);
  const bool one_data_set = positions.recorded();
  const bool header_only = iframe.empty();
  InfoArray info{};
  State& s = gdp::detail::state();

  if (!header_only) {
    std::shared_lock lock(s.open_library);
    if (serves(s, data_set, one_data_set)) return read_pixels(s, frame.number, iframe, info);
  }

  std::unique_lock lock(s.open_library);
  if (!serves(s, data_set, one_data_set)) {
    // Tested again: another thread may have opened it meanwhile.
    if (open_data_set(s, name, data_set, info) != kImageOk) return kImageNotFormat;
    copy_header(s, header);
  } else if (header_only) {
    copy_header(s, header);
  }
  if (header_only) return kImageOk;
  return read_pixels(s, frame.number, iframe, info);
}

}  // namespace zirp
