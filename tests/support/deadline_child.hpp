// Test helper shared by all test programs, for calls that must not hang
// (a FIFO where a file is expected): the call runs in a forked child that
// leads a process group of its own, and when the child has not ended by the
// deadline the whole group (the child and every program it started) is
// killed with SIGKILL, so the test fails instead of hanging even when the
// fault comes back.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace zirp::test {

// What became of the child: its exit status (3 when an expectation failed
// in it), kChildKilled when the deadline passed, or -1 when it ended
// otherwise.
inline constexpr int kChildKilled = -2;

inline int in_child_with_deadline(const std::function<void()>& body,
                                  std::chrono::seconds deadline = std::chrono::seconds(10)) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    // Only the child's own expectations count: the test may have failed
    // before the fork.
    const ::testing::TestResult& result =
        *::testing::UnitTest::GetInstance()->current_test_info()->result();
    const int parts_before = result.total_part_count();
    body();
    std::fflush(nullptr);
    for (int i = parts_before; i < result.total_part_count(); ++i)
      if (result.GetTestPartResult(i).failed()) _exit(3);
    _exit(0);
  }
  if (pid < 0) return -1;
  setpgid(pid, pid);  // either side may run first
  const auto end = std::chrono::steady_clock::now() + deadline;
  int st = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(-pid, SIGKILL);
  waitpid(pid, &st, 0);
  return kChildKilled;
}

}  // namespace zirp::test
