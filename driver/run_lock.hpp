// One run per working folder: the driver holds an exclusive lock (flock) on
// the file "zirp.lock" in the working folder from its start to its end.
//
// The descriptor is opened without close-on-exec, so that forkzirp and the
// worker programs it starts inherit it: the lock is one open file
// description shared by all of them and stays held until the last of them
// has ended, also when the driver itself is killed. The file is created
// when missing and never deleted, so no second run can lock another file
// of the same name while this one holds it. It is opened without waiting
// (a FIFO of that name would otherwise hold the driver in open until some
// other program opened its other end), and only a regular file is taken.
#pragma once

#include <string_view>

namespace zirp {

inline constexpr std::string_view kRunLockFile = "zirp.lock";

class RunLock {
 public:
  enum class Status {
    Held,        // this process holds the lock
    Busy,        // another run holds it
    CannotOpen,  // the file can be neither created nor opened
    NotAFile,    // the name is taken by something other than a regular file
    NotLocked,   // the file system refused the lock: no protection
  };

  // Opens (creating when missing) and locks kRunLockFile in the working
  // folder without waiting.
  RunLock();
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  Status status() const { return status_; }

 private:
  int fd_ = -1;
  Status status_ = Status::CannotOpen;
};

}  // namespace zirp
