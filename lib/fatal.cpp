// Fatal end of the process: serialised, flushes everything, exits non-zero.
#include "lib/fatal.hpp"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "lib/file_units.hpp"
#include "lib/text_file.hpp"

namespace zirp {
namespace {

constexpr int kMaxCleanups = 8;

struct FatalState {
  std::mutex end_lock;  // taken by the first fatal caller, never released
  std::mutex cleanup_lock;
  std::array<void (*)(), kMaxCleanups> cleanups{};
  int ncleanup = 0;
};

FatalState& state() {
  static FatalState s;
  return s;
}

std::string free_format_line(std::string_view prefix, std::string_view message) {
  std::string s(" ");
  s.append(prefix);
  s.append(message);
  return s;
}

}  // namespace

void add_fatal_cleanup(void (*action)()) {
  FatalState& s = state();
  std::lock_guard<std::mutex> g(s.cleanup_lock);
  for (int i = 0; i < s.ncleanup; ++i)
    if (s.cleanups[i] == action) return;
  if (s.ncleanup < kMaxCleanups) s.cleanups[s.ncleanup++] = action;
}

[[noreturn]] void stop_with_lines(std::initializer_list<std::string_view> lines,
                                  TextWriter* listing, int status) {
  FatalState& s = state();
  s.end_lock.lock();  // a second caller blocks here until the process ends
  if (listing != nullptr && listing->is_open()) {
    for (auto l : lines) listing->line(l);
  }
  std::fflush(stdout);
  for (auto l : lines) out_line(l);
  flush_all_units();
  {
    std::lock_guard<std::mutex> g(s.cleanup_lock);
    for (int i = 0; i < s.ncleanup; ++i) s.cleanups[i]();
  }
  flush_all_units();
  // _Exit: no static destructors or atexit handlers that could race the
  // other threads still running; everything needed is flushed above.
  std::_Exit(status == 0 ? kFatalStatus : status);
}

[[noreturn]] void fatal_error(std::string_view message) {
  std::string l = free_format_line(" !!! ERROR !!! ", message);
  stop_with_lines({l});
}

[[noreturn]] void fatal_error(TextWriter& listing, std::string_view message) {
  std::string l = free_format_line(" !!! ERROR !!! ", message);
  stop_with_lines({l}, &listing);
}

[[noreturn]] void internal_error(std::string_view line) { stop_with_lines({line}); }

void warning(std::string_view message) {
  out_line(free_format_line(" !!! WARNING !!! ", message));
}

}  // namespace zirp
