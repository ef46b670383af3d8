// Process-wide handle table: a fixed array of connected files under a mutex.
#include "lib/file_units.hpp"

#include <array>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zirp {
namespace {

struct UnitTable {
  std::mutex lock;
  std::array<bool, kMaxUnit + 1> used{};         // index 0 unused
  std::array<std::FILE*, kMaxUnit + 1> files{};  // stream to flush, or null
};

UnitTable& table() {
  static UnitTable t;
  return t;
}

}  // namespace

void freelun(std::span<int32_t> units) {
  if (units.empty()) return;
  for (auto& u : units) u = 0;
  UnitTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  size_t k = 0;
  for (int n = 1; n <= kMaxUnit && k < units.size(); ++n) {
    if (!t.used[n]) units[k++] = n;
  }
}

bool unit_is_open(int unit) {
  if (unit < 1 || unit > kMaxUnit) return false;
  UnitTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  return t.used[unit];
}

bool connect_unit(int unit, std::FILE* file) {
  if (unit < 1 || unit > kMaxUnit) return false;
  UnitTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  if (t.used[unit]) return false;
  t.used[unit] = true;
  t.files[unit] = file;
  return true;
}

int connect_free_unit(std::FILE* file) {
  UnitTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  for (int n = 1; n <= kMaxUnit; ++n) {
    if (!t.used[n]) {
      t.used[n] = true;
      t.files[n] = file;
      return n;
    }
  }
  return 0;
}

void disconnect_unit(int unit) {
  if (unit < 1 || unit > kMaxUnit) return;
  UnitTable& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  t.used[unit] = false;
  t.files[unit] = nullptr;
}

std::FILE* open_on_unit(const std::string& path, const char* mode, int unit, int& got,
                        bool regular_only) {
  got = 0;
  if (unit != 0 && unit_is_open(unit)) return nullptr;
  std::FILE* f = nullptr;
  if (regular_only) {
    // Opened without blocking so that a FIFO cannot hang the open; only a
    // regular file is accepted, then read as usual.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
        (f = fdopen(fd, mode)) == nullptr) {
      ::close(fd);
      return nullptr;
    }
  } else {
    f = std::fopen(path.c_str(), mode);
    if (f == nullptr) return nullptr;
  }
  int u = unit != 0 ? (connect_unit(unit, f) ? unit : 0) : connect_free_unit(f);
  if (u == 0) {
    std::fclose(f);
    return nullptr;
  }
  got = u;
  return f;
}

bool close_on_unit(std::FILE* file, int unit) {
  if (file == nullptr) return true;
  disconnect_unit(unit);
  return std::fclose(file) == 0;
}

void flush_all_units() {
  std::fflush(stdout);
  UnitTable& t = table();
  // A fatal error may come from a thread while another one holds the lock
  // for a moment (opening a file); waiting for it is safe.
  std::lock_guard<std::mutex> g(t.lock);
  for (int n = 1; n <= kMaxUnit; ++n) {
    if (t.files[n] != nullptr) std::fflush(t.files[n]);
  }
  std::fflush(stdout);
}

}  // namespace zirp
