// The run lock of a working folder: one holder at a time; a program that
// the holder started keeps it held after the holder was killed, until that
// program ends too; a second driver run stops before it touches the
// folder, and so does one that finds a FIFO or a folder in place of the
// lock file (refused at once, never waited on).
#include "driver/run_lock.hpp"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver/kvo.hpp"
#include "image_fixtures.hpp"
#include "lib/fatal.hpp"
#include "scratch_folder.hpp"

extern char** environ;

namespace zirp {
namespace {

using test::ScratchFolder;
using Status = RunLock::Status;

// Waits up to 20 s for `done`; true when it came true.
template <class Done>
bool wait_until(Done done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(RunLock, HeldByWhatTheHolderStartedAfterTheHolderIsKilled) {
  ScratchFolder dir;
  ASSERT_EQ(mkfifo("go", 0600), 0);
  std::fflush(nullptr);
  const pid_t holder = fork();
  if (holder == 0) {
    const RunLock lock;
    if (lock.status() != Status::Held) _exit(2);
    // A program that runs until the test writes to the fifo "go".
    const std::vector<std::string> argv = {"sh", "-c", "cat go > /dev/null & : > started; wait"};
    pid_t pid = 0;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&pid, "sh", nullptr, nullptr, args.data(), environ) != 0) _exit(3);
    for (;;) pause();
  }
  ASSERT_GT(holder, 0);
  ASSERT_TRUE(wait_until([&] { return dir.exists("started"); }));
  EXPECT_EQ(RunLock().status(), Status::Busy);

  kill(holder, SIGKILL);
  int st = 0;
  ASSERT_EQ(waitpid(holder, &st, 0), holder);
  EXPECT_EQ(RunLock().status(), Status::Busy) << "released when the holder was killed";

  // The program ends: the lock is free again, and the file stays.
  const int go = open("go", O_WRONLY);
  ASSERT_GE(go, 0);
  close(go);
  EXPECT_TRUE(wait_until([] { return RunLock().status() == Status::Held; }));
  EXPECT_TRUE(dir.exists(std::string(kRunLockFile)));
}

// The lock's status as a child process sees it that is held to the mode
// bits of files (root gives up its override of them, so a FIFO this user may
// only read is refused read-write whoever runs the test, and the lock goes
// on to its read-only open). The child has 5 s: one still waiting in an
// open is ended by SIGALRM. Returns the status, or nullopt (with a test
// failure) when the child did not end with one; `arranged` is false when
// the child could not be held to the mode bits.
std::optional<Status> lock_status_held_to_mode_bits(bool& arranged) {
  arranged = true;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> caps{};
    if (syscall(SYS_capget, &header, caps.data()) != 0) _exit(100);
    caps[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
    if (syscall(SYS_capset, &header, caps.data()) != 0) _exit(100);
    alarm(5);
    _exit(static_cast<int>(RunLock().status()));
  }
  int st = 0;
  if (child < 0 || waitpid(child, &st, 0) != child) {
    ADD_FAILURE() << "no child";
    return std::nullopt;
  }
  if (WIFSIGNALED(st)) {
    ADD_FAILURE() << "the child was ended by signal " << WTERMSIG(st)
                  << (WTERMSIG(st) == SIGALRM ? " (still waiting in open after 5 s)" : "");
    return std::nullopt;
  }
  if (WEXITSTATUS(st) == 100) {
    arranged = false;
    return std::nullopt;
  }
  return static_cast<Status>(WEXITSTATUS(st));
}

// A FIFO (also one this user may only read, whose opening for reading
// would wait for a writer) or a folder named zirp.lock is no lock file.
TEST(RunLock, OnlyARegularFileIsTaken) {
  struct Case {
    const char* what;
    int (*make)(const char* name);
  };
  const Case cases[] = {
      {"FIFO", [](const char* n) { return mkfifo(n, 0600); }},
      {"FIFO read only", [](const char* n) { return mkfifo(n, 0400); }},
      {"folder", [](const char* n) { return mkdir(n, 0700); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    const std::string name(kRunLockFile);
    ASSERT_EQ(c.make(name.c_str()), 0);
    bool arranged = true;
    const std::optional<Status> status = lock_status_held_to_mode_bits(arranged);
    if (!arranged) GTEST_SKIP() << "cannot give up the override of file permissions here";
    EXPECT_EQ(status, Status::NotAFile);
  }
}

// The driver stops after its banner with the lock line, before it touches
// the folder: the "stop" file and the image list are as they were, no step
// ran. Another run may hold the lock, or a FIFO this user may only read
// may take the lock file's name.
TEST(RunLockDeathTest, StopsBeforeItTouchesTheFolder) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child works in this folder
  struct Case {
    const char* what;
    bool fifo;
    const char* line;
  };
  const Case cases[] = {
      {"a second run", false, "ANOTHER RUN HOLDS THIS FOLDER \\(LOCK ON \"zirp.lock\"\\)"},
      {"a FIFO", true, "\"zirp.lock\" IS NOT A REGULAR FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    dir.write("stop", "");
    ASSERT_TRUE(test::write_cbf_image("img_0001.cbf", 8, 6));
    dir.write("ZIRP.INP", "NAME_TEMPLATE_OF_DATA_FRAMES= img_????.cbf DATA_RANGE= 1 1\n" +
                              test::required_keywords_and_pixel_size());
    std::unique_ptr<RunLock> first;
    if (c.fifo) {
      ASSERT_EQ(mkfifo(std::string(kRunLockFile).c_str(), 0400), 0);
    } else {
      first = std::make_unique<RunLock>();
      ASSERT_EQ(first->status(), Status::Held);
    }
    StepTable steps;
    steps.fill([](DriverRun&) { std::_Exit(4); });
    EXPECT_EXIT(
        {
          std::fflush(stdout);
          dup2(2, 1);  // death tests read standard error
          kvo(steps);
        },
        testing::ExitedWithCode(kFatalStatus),
        std::string("\\*\\*\\*\\*\\* ZIRP \\*\\*\\*\\*\\*.*\n\n  !!! ERROR !!! ") + c.line + "\n$");
    EXPECT_TRUE(dir.exists("stop"));
    EXPECT_FALSE(dir.exists("SHOTNUMBERS"));
  }
}

}  // namespace
}  // namespace zirp
