// Image number and data set name of an image read through the plug-in.
#include "image/generic_frame_name.hpp"

#include <algorithm>

#include "lib/free_read.hpp"

namespace zirp::generic_data_plugin {
namespace {

constexpr std::string_view kH5 = ".h5";
constexpr std::string_view kMaster = "master.h5";
constexpr size_t kH5Digits = 6;

// One integer in free format; a null value reads nothing, which counts as a
// failure here.
bool read_number(std::string_view text, int32_t& v) {
  std::string word;
  ListReader r(text);
  if (r.get(word) != ReadStatus::Ok || word.empty()) return false;
  return read_list(word, v) == ReadStatus::Ok;
}

}  // namespace

bool is_h5_name(std::string_view name) { return name.ends_with(kH5); }

FrameNumber frame_number(std::string_view name, TemplatePositions positions) {
  FrameNumber f;
  if (positions.recorded()) {
    size_t b = static_cast<size_t>(positions.first) - 1;
    size_t e = std::min(static_cast<size_t>(positions.last), name.size());
    f.digits = b < e ? name.substr(b, e - b) : std::string_view{};
  } else if (is_h5_name(name)) {
    size_t end = name.size() - kH5.size();
    size_t b = end >= kH5Digits ? end - kH5Digits : 0;
    f.digits = name.substr(b, end - b);
  } else {
    return f;
  }
  f.ok = read_number(f.digits, f.number);
  if (!f.ok) f.number = 0;
  return f;
}

std::string data_set_name(std::string_view name) {
  if (!is_h5_name(name)) return std::string(name);
  size_t digits_at = name.size() - std::min(name.size(), kH5.size() + kH5Digits);
  std::string s(name.substr(0, digits_at));
  s.append(kMaster);
  return s;
}

}  // namespace zirp::generic_data_plugin
