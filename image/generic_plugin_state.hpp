// Inside the plug-in module: its process-wide state and the operations that
// run with the lock open_library held. Used by generic_plugin.cpp and the
// GENERIC reader (generic_reader.cpp) only.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>

#include "image/generic_plugin.hpp"

namespace zirp::generic_data_plugin::detail {

struct Entries {
  PluginGetDataFn* get_data = nullptr;
  PluginGetHeaderFn* get_header = nullptr;
  PluginOpenFn* open = nullptr;
  PluginCloseFn* close = nullptr;
  bool complete() const { return get_data && get_header && open && close; }
};

struct State {
  std::mutex library_lock;  // guards library_set and library_path
  bool library_set = false;
  std::string library_path;

  // Template positions, first in the high and last in the low half, so
  // that a reader never sees one without the other.
  std::atomic<uint64_t> positions{0};

  // open_library: held exclusively to load, open, close and read the
  // header; shared by pixel calls. Guards everything below.
  std::shared_mutex open_library;
  std::string dll_filename;         // the path loaded
  std::string image_data_filename;  // the data set last handed to plugin_open
  void* handle = nullptr;           // never unloaded
  Entries entry;
  bool is_open = false;        // plugin_open has succeeded at least once
  bool data_set_open = false;  // image_data_filename is open now
  // Header of the open data set; 0 until it was read and accepted.
  int32_t nx = 0;
  int32_t ny = 0;
  float qx = 0.0f;  // mm
  float qy = 0.0f;

  // The open data set can serve images: its header was accepted.
  bool served() const { return data_set_open && nx > 0 && ny > 0; }
};

State& state();

// The loader's last message, "?" when it has none.
std::string loader_message();

// The operations of generic_plugin.hpp, with open_library held exclusively
// (get_data: at least shared).
void open_locked(State& s, std::string_view library_path, std::string_view data_set,
                 InfoArray& info, int32_t& status);
void get_header_locked(State& s, int32_t& nx, int32_t& ny, int32_t& unused1, float& qx,
                       float& qy, int32_t& unused2, InfoArray& info, int32_t& status);
void get_data_locked(const State& s, int32_t numfrm, int32_t nx, int32_t ny,
                     std::span<int32_t> pixels, InfoArray& info, int32_t& status);
// With the library loaded and its entries resolved: closes the open data
// set, if any, and opens `data_set`; status is the opening entry's.
void reopen_locked(State& s, std::string_view data_set, InfoArray& info, int32_t& status);

// Makes a fatal end of the process close an open data set.
void close_at_fatal_end();

}  // namespace zirp::generic_data_plugin::detail
