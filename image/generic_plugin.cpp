// The detector-data plug-in module: library path, template positions, the
// dynamic loading of the plug-in and the wrappers of its four entries.
#include "image/generic_plugin.hpp"

#include <dlfcn.h>

#include <cstdint>

#include "image/generic_plugin_state.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/text_file.hpp"

namespace zirp::generic_data_plugin {
namespace detail {
namespace {

constexpr std::string_view kInfo = "[generic_data_plugin] - INFO - ";
constexpr std::string_view kError = "[generic_data_plugin] - ERROR - ";

template <class... Ts>
void print(const Ts&... xs) {
  out_line(fmt::list(xs...));
}

// The loader message is "?" unless an earlier loader call failed and its message has not yet been
// fetched.
void print_no_handle() {
  print(kError, "Cannot open Handle");
  print(std::string(24, ' '), loader_message());
}

// Looks up one entry by name. `missing` is set on failure but not cleared on success, so one flag
// serves the four lookups in open_locked and every absent entry is printed before that gives up.
template <class Fn>
Fn* resolve(void* handle, const char* name, bool& missing) {
  // Drops a message left by an earlier loader call, so that the one printed below belongs to this
  // dlsym.
  dlerror();
  void* p = dlsym(handle, name);
  if (p == nullptr) {
    print("[generic_data_plugin] - ERROR in DLSym(handle,'", name, "'): ", loader_message());
    missing = true;
  }
  return reinterpret_cast<Fn*>(p);
}

// Passes the name from the State's own string because a string_view need not end in NUL. The name
// is recorded even if the entry then fails; the flags change on success only. The open entry must
// already be resolved.
void call_open(State& s, std::string_view data_set, InfoArray& info, int32_t& status) {
  s.image_data_filename.assign(data_set);
  int32_t st = 0;
  s.entry.open(s.image_data_filename.c_str(), info.data(), &st);
  status = st;
  if (st == 0) {
    s.is_open = true;
    s.data_set_open = true;
  }
}

// Leaves `status` as the caller set it when no data set was ever opened. Once the close entry has
// been called, `status` is 0 whatever the plug-in put into `own`.
void close_locked(State& s, int32_t& status) {
  if (!s.is_open) return;
  if (s.handle != nullptr && s.entry.close != nullptr) {
    print(kInfo, "'call generic_close()'");
    int32_t own = 0;
    s.entry.close(&own);
    status = 0;
  } else {
    print_no_handle();
    status = -1;
  }
  // No pixel call may reach a closed plug-in; a later read opens again.
  s.data_set_open = false;
}

}  // namespace

State& state() {
  // Built on the first call, which C++ makes safe when several threads arrive together.
  static State s;
  return s;
}

// dlerror clears the message it returns, so a second call without a new failure gives "?". The
// text is copied because a later loader call may overwrite it.
std::string loader_message() {
  const char* m = dlerror();
  return m != nullptr ? std::string(m) : std::string("?");
}

// `info` goes to the opening entry as the caller filled it. After status -3 the handle stays set,
// so a further call ends with -1.
void open_locked(State& s, std::string_view library_path, std::string_view data_set,
                 InfoArray& info, int32_t& status) {
  status = 0;
  print(kInfo, "generic_open");
  print("      + library          = <", library_path, ">");
  print("      + template_name    = <", data_set, ">");
  if (s.handle != nullptr) {
    print(kError, "'handle' not null");
    status = -1;
    return;
  }
  s.dll_filename.assign(library_path);
  print("      + dll_filename     = <", s.dll_filename, ">");
  print("      + image_data_filename   = <", data_set, ">");

  dlerror();
  // RTLD_NOW makes an unresolved function fail here rather than in a later call; RTLD_GLOBAL
  // offers the plug-in's symbols to libraries loaded after it.
  s.handle = dlopen(s.dll_filename.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (s.handle == nullptr) {
    print(kError, "Cannot open Handle: ", loader_message());
    status = -2;
    return;
  }
  bool missing = false;
  s.entry.get_data = resolve<PluginGetDataFn>(s.handle, "plugin_get_data", missing);
  s.entry.get_header = resolve<PluginGetHeaderFn>(s.handle, "plugin_get_header", missing);
  s.entry.open = resolve<PluginOpenFn>(s.handle, "plugin_open", missing);
  s.entry.close = resolve<PluginCloseFn>(s.handle, "plugin_close", missing);
  if (missing) {
    print(kError, "Cannot map function(s) from the dll");
    status = -3;
    return;
  }
  call_open(s, data_set, info, status);
}

// Uses the open and close entries without testing them, so the caller checks first that all are
// resolved.
void reopen_locked(State& s, std::string_view data_set, InfoArray& info, int32_t& status) {
  if (s.data_set_open) {
    int32_t own = 0;
    s.entry.close(&own);
    s.data_set_open = false;
  }
  // A zero size keeps served() false until the reader has accepted the new header, even though
  // call_open sets data_set_open earlier.
  s.nx = 0;
  s.ny = 0;
  call_open(s, data_set, info, status);
}

// The values go to the caller's variables, not into the State; the GENERIC reader checks them and
// stores them there.
void get_header_locked(State& s, int32_t& nx, int32_t& ny, int32_t& unused1, float& qx,
                       float& qy, int32_t& unused2, InfoArray& info, int32_t& status) {
  status = 0;
  print(kInfo, "generic_get_header");
  if (s.handle != nullptr && s.entry.get_header != nullptr) {
    s.entry.get_header(&nx, &ny, &unused1, &qx, &qy, &unused2, info.data(), &status);
  } else {
    print_no_handle();
    status = -1;
  }
}

// Several threads may be in here under the shared lock, so the State is const. The entry gets the
// addresses of this call's own copies of numfrm, nx and ny.
void get_data_locked(const State& s, int32_t numfrm, int32_t nx, int32_t ny,
                     std::span<int32_t> pixels, InfoArray& info, int32_t& status) {
  status = 0;
  if (s.handle == nullptr || s.entry.get_data == nullptr) {
    print_no_handle();
    status = -1;
    return;
  }
  // The entry writes nx*ny pixels: never more than the caller's array holds.
  const int64_t npix = static_cast<int64_t>(pixels.size());
  // The product is taken in 64 bits: 50000 x 50000 = 2500000000 would overflow int32_t. The signs
  // are tested first, as -2 x -3 = 6 would pass as a size.
  if (nx < 0 || ny < 0 || static_cast<int64_t>(nx) * ny > npix) {
    fmt::ListLine line;
    line.text(kError).text("image of NX, NY=").integer(nx).integer(ny);
    line.text("does not fit the pixel array of").integer(npix, npix > INT32_MAX);
    out_line(line.str());
    status = -1;
    return;
  }
  s.entry.get_data(&numfrm, &nx, &ny, pixels.data(), info.data(), &status);
}

void close_at_fatal_end() {
  State& s = state();
  std::unique_lock lock(s.open_library);
  // is_open stays true after a close, so data_set_open is what tells whether there is still
  // something to close.
  if (!s.data_set_open) return;
  int32_t status = 0;
  close_locked(s, status);
}

}  // namespace detail

using detail::State;
using detail::state;

void set_library(std::string_view path) {
  State& s = state();
  {
    std::lock_guard g(s.library_lock);
    s.library_set = true;
    s.library_path.assign(path);
  }
  // A fatal end closes the data set the plug-in has open by then. Registered
  // here, holding no lock of this module, as the fatal end holds its own
  // lock while the clean-up takes open_library.
  add_fatal_cleanup(&detail::close_at_fatal_end);
}

bool has_library() {
  State& s = state();
  std::lock_guard g(s.library_lock);
  // Tests the flag and not the path, so an empty path that was set still counts as a library.
  return s.library_set;
}

std::string library() {
  State& s = state();
  std::lock_guard g(s.library_lock);
  return s.library_path;
}

void clear_run_settings() {
  State& s = state();
  {
    std::lock_guard g(s.library_lock);
    s.library_set = false;
    s.library_path.clear();
  }
  // Zero means "none recorded", so the next run can record its own positions.
  s.positions.store(0, std::memory_order_release);
}

// Packs both positions into one word: 5 and 10 become 0x000000050000000A. As first is at least 1,
// the word is never 0, the mark for "none". The cast of `last` to uint32_t keeps a negative value
// from spilling into the high half.
void record_template_positions(int32_t first, int32_t last) {
  if (first < 1) return;
  uint64_t packed = (static_cast<uint64_t>(static_cast<uint32_t>(first)) << 32) |
                    static_cast<uint32_t>(last);
  uint64_t none = 0;
  // Succeeds only while the word is still 0; a later recording is dropped without notice.
  state().positions.compare_exchange_strong(none, packed, std::memory_order_acq_rel);
}

// One load fetches both halves together; an unrecorded 0 unpacks to {0, 0}, for which recorded()
// is false.
TemplatePositions template_positions() {
  uint64_t packed = state().positions.load(std::memory_order_acquire);
  return {static_cast<int32_t>(packed >> 32), static_cast<int32_t>(packed & 0xffffffffu)};
}

void generic_open(std::string_view library_path, std::string_view data_set, InfoArray& info,
                  int32_t& status) {
  State& s = state();
  // The exclusive lock waits for running pixel calls to end and holds off new ones.
  std::unique_lock lock(s.open_library);
  detail::open_locked(s, library_path, data_set, info, status);
}

void generic_get_header(int32_t& nx, int32_t& ny, int32_t& unused1, float& qx, float& qy,
                        int32_t& unused2, InfoArray& info, int32_t& status) {
  State& s = state();
  std::unique_lock lock(s.open_library);
  detail::get_header_locked(s, nx, ny, unused1, qx, qy, unused2, info, status);
}

void generic_get_data(int32_t numfrm, int32_t nx, int32_t ny, std::span<int32_t> pixels,
                      InfoArray& info, int32_t& status) {
  State& s = state();
  // Shared, so pixel calls overlap while open, header and close calls wait.
  std::shared_lock lock(s.open_library);
  detail::get_data_locked(s, numfrm, nx, ny, pixels, info, status);
}

void generic_close(int32_t& status) {
  State& s = state();
  std::unique_lock lock(s.open_library);
  detail::close_locked(s, status);
}

}  // namespace zirp::generic_data_plugin
