// Outside programs started with posix_spawnp and an argument vector, so no
// shell sees a name. The redirected files are opened here, in the caller,
// without blocking, and handed to the program as its standard input and
// output: an open inside the spawned child would run with every signal
// blocked, and one that blocks there (a FIFO) could then be ended by
// nothing short of SIGKILL, with the caller waiting on it.
#include "image/outside_command.hpp"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zirp {
namespace {

// A descriptor of the caller's, closed when it goes out of scope.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Opens `path` for the program without blocking (a FIFO neither hangs the
// open nor, when `regular_only`, passes the test that follows) and
// close-on-exec, so that no other thread's program inherits it; then
// clears O_NONBLOCK for the program's own reads and writes. The result
// lies above the standard descriptors, so that the spawn's dup2 onto 0 or
// 1 always makes a new descriptor, which close-on-exec does not touch.
// -1 on failure.
int open_for_program(const std::string& path, int flags, bool regular_only) {
  Descriptor fd(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666));
  if (fd.get() < 0) return -1;
  struct stat st {};
  if (regular_only && (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) return -1;
  const int fl = fcntl(fd.get(), F_GETFL);
  if (fl < 0 || fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0) return -1;
  if (fd.get() <= STDERR_FILENO) return fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  return fd.release();
}

}  // namespace

int outside_command_status(std::span<const std::string> argv, const std::string& input,
                           const std::string& output) {
  if (argv.empty()) return kCommandNotStarted;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // The input must be a regular file; the output is created or truncated.
  Descriptor in, out;
  if (!input.empty()) {
    in.reset(open_for_program(input, O_RDONLY, true));
    if (in.get() < 0) return kCommandNotStarted;
  }
  if (!output.empty()) {
    out.reset(open_for_program(output, O_WRONLY | O_CREAT | O_TRUNC, false));
    if (out.get() < 0) return kCommandNotStarted;
  }

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return kCommandNotStarted;
  bool ok = true;
  if (in.get() >= 0) ok = posix_spawn_file_actions_adddup2(&actions, in.get(), 0) == 0;
  if (ok && out.get() >= 0) ok = posix_spawn_file_actions_adddup2(&actions, out.get(), 1) == 0;
  pid_t pid = -1;
  if (ok) ok = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  in.reset();  // the program holds its own copies now
  out.reset();
  if (!ok) return kCommandNotStarted;

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return kCommandNotStarted;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? kCommandSignalBase + WTERMSIG(status) : kCommandNotStarted;
}

std::string file_argument(std::string_view name) {
  std::string arg = name.starts_with('-') ? "./" : "";
  arg.append(name);
  return arg;
}

}  // namespace zirp
