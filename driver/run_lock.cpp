// The working folder's run lock (see run_lock.hpp).
#include "driver/run_lock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zirp {

RunLock::RunLock() {
  const std::string name(kRunLockFile);
  // No O_CLOEXEC: the jobs started from this process hold the lock too. A
  // folder that is not writable may still hold the file from an earlier run.
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd_ < 0) fd_ = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd_ < 0) {
    status_ = Status::CannotOpen;
    return;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    status_ = Status::NotAFile;
    return;
  }
  int rc = 0;
  while ((rc = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc == 0) {
    status_ = Status::Held;
  } else {
    status_ = errno == EWOULDBLOCK ? Status::Busy : Status::NotLocked;
  }
}

RunLock::~RunLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace zirp
