// Block and byte-range reads of an image file through pread.
#include "image/block_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/file_units.hpp"

namespace zirp {

bool BlockFile::open(const std::string& path, int unit) {
  close();
  // O_NONBLOCK: a name that points at a FIFO must not hang the open; it is
  // refused below as not a regular file. Reads of regular files ignore it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  // A read-only descriptor has nothing to flush: no stream in the table.
  int u = unit != 0 ? (connect_unit(unit, nullptr) ? unit : 0) : connect_free_unit(nullptr);
  if (u == 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  unit_ = u;
  size_ = static_cast<int64_t>(st.st_size);
  return true;
}

int64_t BlockFile::read_at(int64_t offset, std::span<std::byte> buf) const {
  if (fd_ < 0 || offset < 0) return -1;
  size_t done = 0;
  while (done < buf.size()) {
    ssize_t n = ::pread(fd_, buf.data() + done, buf.size() - done,
                        static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  if (done < buf.size()) std::memset(buf.data() + done, 0, buf.size() - done);
  return static_cast<int64_t>(done);
}

int64_t BlockFile::read_block(int64_t k, std::span<std::byte> buf) const {
  if (k < 0 || buf.empty()) return -1;
  int64_t len = static_cast<int64_t>(buf.size());
  if (k > (INT64_MAX / len)) return -1;
  return read_at(k * len, buf);
}

void BlockFile::close() {
  if (fd_ < 0) return;
  disconnect_unit(unit_);
  ::close(fd_);
  fd_ = -1;
  unit_ = 0;
  size_ = 0;
}

}  // namespace zirp
