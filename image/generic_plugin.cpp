// Detector-data plug-in state. Loading and reading through a plug-in is not
// built yet: the GENERIC reader answers "not this format".
#include "image/generic_plugin.hpp"

#include <mutex>

#include "image/format_readers.hpp"

namespace zirp::generic_data_plugin {
namespace {
struct State {
  std::mutex lock;
  bool set = false;
  std::string path;
};
State& state() {
  static State s;
  return s;
}
}  // namespace

void set_library(std::string_view path) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.set = true;
  s.path.assign(path);
}

bool has_library() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.set;
}

std::string library() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.path;
}

void generic_close(int32_t&) {}

}  // namespace zirp::generic_data_plugin

namespace zirp {
int32_t generic_getfrm(std::string_view, std::span<int32_t>, ImageHeader&) { return kImageNotFormat; }
}  // namespace zirp
